// The system report: what the machine is, written to the log at start-up and kept.
#pragma once

#include <cstdint>

// The report gives memory in megabytes of this many bytes.
constexpr double kBytesPerMB = 1048576.0;

struct SystemInfoRecord {
    char osText[256];
    char secondText[256];
    char cpuName[256];
    int32_t cpuSpeed;  // MHz
    uint64_t freePhysMemory;
    uint64_t totalPhysMemory;
    char driverName[256];
    char driverDesc[256];
    uint64_t freeVideoMemory;
    uint64_t totalVideoMemory;
};

// Results that survive the clearing of the engine state block.
struct SystemReportState {
    int osCode;
    int directXVersion;
    int mmx;
    int hasTsc;
    uint64_t tscPerSecond;
};

void OutputSystemReport();
SystemInfoRecord* GetSystemInfoRecord();
SystemReportState& GetSystemReportState();
// Empties the record and the results, as clearing the whole engine state does.
void ResetSystemReportState();
int IsMmxAvailable_NoLock();
int GetLibraryVersionInfo_NoLock(int* libraryVersion, int* directXVersion, int* osCode);
int QuerySystemInfo_NoLock(char* osText, char* secondText, char* cpuName, int* cpuSpeed, double* freePhysMB,
                           double* totalPhysMB, char* driverName, char* driverDesc, double* freeVideoMB,
                           double* totalVideoMB);
