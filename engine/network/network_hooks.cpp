// The network's part in the window layer's network hooks. The HTTP slots stay empty until the
// HTTP client is built.
#include "network/network_hooks.h"

#include "app/subsystem_hooks.h"
#include "network/network.h"

void RegisterNetworkHooks() {
    NetworkHooks hooks{};
    hooks.ShutdownNetWork = &ShutdownNetWork;
    hooks.PumpNetWorkMessages_NoLock = &PumpNetWorkMessages_NoLock;
    hooks.DispatchNetWorkEvent = &DispatchNetWorkEvent;
    RegisterNetworkHooks(hooks);
}
