// Public entries of the network: each takes the library lock around its body.
#include "QvLib.h"
#include "base/entry.h"
#include "network/network.h"

// Runs the public network calls under the library lock, each through its _NoLock body; the bodies
// call one another in that form. Host lookup, connecting and a draining release give the lock up
// while they wait, so other threads can change the network's state before such a call returns.
int PumpNetWorkMessages(int autoClose) {
    return LockedCall([&] { return PumpNetWorkMessages_NoLock(autoClose); });
}
int ResolveNetWorkHost(const char* name, unsigned char out[4]) {
    return LockedCall([&] { return ResolveNetWorkHost_NoLock(name, out); });
}
int OpenNetWorkConnection(int ipv4, int port) {
    return LockedCall([&] { return OpenNetWorkConnection_NoLock(ipv4, port); });
}
int StartNetWorkListening(int port) {
    return LockedCall([&] { return StartNetWorkListening_NoLock(port); });
}
int EndNetWorkListening() {
    return LockedCall([] { return EndNetWorkListening_NoLock(); });
}
int ReleaseNetWorkHandle(int handle) {
    return LockedCall([&] { return ReleaseNetWorkHandle_NoLock(handle); });
}
// Answering 0 for a lost connection also marks the loss as reported, so TakeLostNetWorkHandle will
// not return that handle afterwards.
int GetNetWorkAcceptState(int handle) {
    return LockedCall([&] { return GetNetWorkAcceptState_NoLock(handle); });
}
int TakeNewNetWorkHandle() {
    return LockedCall([] { return TakeNewNetWorkHandle_NoLock(); });
}
int TakeLostNetWorkHandle() {
    return LockedCall([] { return TakeLostNetWorkHandle_NoLock(); });
}
int GetNetWorkPeerIP(int handle, int* out) {
    return LockedCall([&] { return GetNetWorkPeerIP_NoLock(handle, out); });
}
int GetOwnIPv4Address(int* out) {
    return LockedCall([&] { return GetOwnIPv4Address_NoLock(out); });
}

// A value of 0 becomes 2000 ms at the next connect.
int SetNetWorkConnectTimeout(int milliseconds) {
    return LockedCall([&] { return SetNetWorkConnectTimeout_NoLock(milliseconds); });
}
int SetNetWorkFramedMode(int flag) {
    return LockedCall([&] { return SetNetWorkFramedMode_NoLock(flag); });
}
// The flag is kept inverted: after SetNetWorkFramedMode(1) this gives 0.
int GetNetWorkRawMode() {
    return LockedCall([] { return GetNetWorkRawMode_NoLock(); });
}
// Writes the same setting as SetNetWorkFramedMode, so the later call of the two wins.
int SetNetWorkLengthPrefix(int flag) {
    return LockedCall([&] { return SetNetWorkLengthPrefix_NoLock(flag); });
}
int GetNetWorkNoLengthPrefix() {
    return LockedCall([] { return GetNetWorkNoLengthPrefix_NoLock(); });
}
int SetNetWorkAutoClose(int flag) {
    return LockedCall([&] { return SetNetWorkAutoClose_NoLock(flag); });
}
int GetNetWorkNoAutoClose() {
    return LockedCall([] { return GetNetWorkNoAutoClose_NoLock(); });
}
// Sizes below 1 are refused with -1 and leave the limit as it was.
int SetNetWorkMaxFrameSize(int bytes) {
    return LockedCall([&] { return SetNetWorkMaxFrameSize_NoLock(bytes); });
}
int GetNetWorkMaxFrameSize() {
    return LockedCall([] { return GetNetWorkMaxFrameSize_NoLock(); });
}

int NetWorkRecv(int handle, void* buffer, int length) {
    return LockedCall([&] { return NetWorkRecv_NoLock(handle, buffer, length); });
}
int NetWorkRecvToPeek(int handle, void* buffer, int length) {
    return LockedCall([&] { return NetWorkRecvToPeek_NoLock(handle, buffer, length); });
}
int NetWorkSend(int handle, const void* data, int length) {
    return LockedCall([&] { return NetWorkSend_NoLock(handle, data, length); });
}
int GetNetWorkDataLength(int handle) {
    return LockedCall([&] { return GetNetWorkDataLength_NoLock(handle); });
}
int GetNetWorkSendDataLength(int handle) {
    return LockedCall([&] { return GetNetWorkSendDataLength_NoLock(handle); });
}
int ReadNetWorkLine(int handle, char* out) {
    return LockedCall([&] { return ReadNetWorkLine_NoLock(handle, out); });
}
