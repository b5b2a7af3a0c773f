// Resources of the program's own module. A Linux executable carries no resource section, so
// the program registers its named resources (bitmaps, data) at start-up and the engine finds
// them here by name and type, as it would in the module.
#pragma once

int AddModuleResource_NoLock(const char* name, const char* type, const void* data, int size);
int GetModuleResourceData_NoLock(const char* name, const char* type, void** data, int* size);
