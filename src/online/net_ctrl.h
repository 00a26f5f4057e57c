// The net-battle control state of one online context (placeholder until it lands).
#pragma once

class NetCtrl {};
class NetCtrlSignal {};

NetCtrl* GetNetCtrl();
NetCtrlSignal* GetNetCtrlSignal();
