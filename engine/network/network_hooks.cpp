// The network's part in the window layer's network hooks: the shut-down, the pump, the
// dispatch of socket messages, and the HTTP transfers that the upkeep steps.
#include "network/network_hooks.h"

#include "app/subsystem_hooks.h"
#include "network/http.h"
#include "network/network.h"

void RegisterNetworkHooks() {
    NetworkHooks hooks{};
    hooks.ShutdownNetWork = &ShutdownNetWork;
    hooks.PumpNetWorkMessages_NoLock = &PumpNetWorkMessages_NoLock;
    hooks.DispatchNetWorkEvent = &DispatchNetWorkEvent;
    hooks.ClearHttpState = &ClearHttpState;
    hooks.CloseAllHttpTransfers_NoLock = &CloseAllHttpTransfers_NoLock;
    hooks.StepAllHttpTransfers = &StepAllHttpTransfers;
    hooks.GetHttpTransferCount_NoLock = &GetHttpTransferCount_NoLock;
    hooks.IsHttpTransferSlotUsed_NoLock = &IsHttpTransferSlotUsed_NoLock;
    hooks.StepHttpTransfer = &StepHttpTransfer;
    RegisterNetworkHooks(hooks);
}
