// The game's online objects on the current online context.
#include "online/online_objects.h"

#include "online/achievements.h"
#include "online/class_generator.h"
#include "online/leaderboard.h"
#include "online/leaderboard_ranking.h"
#include "online/net_ctrl.h"
#include "online/net_send_queue.h"
#include "online/network_server.h"
#include "online/networker.h"
#include "online/room_info_cache.h"
#include "online/storage_transfer.h"
#include "online/system_manager.h"
#include "online/task_thread.h"
#include "online/voice_chat.h"

OnlineObjects::OnlineObjects() = default;
// Members are destroyed only after this body returns, so stopping the worker here means none of
// its bodies is still running while any member object is being freed.
OnlineObjects::~OnlineObjects() {
  if (taskThreadManager != nullptr) taskThreadManager->worker().Stop();
}

OnlineObjects* GetOnlineObjects() {
  vt::online::OnlineContext* context = vt::online::CurrentContext();
  if (context == nullptr) return nullptr;
  // The first call on a context makes the objects and hands their ownership to the context; every
  // later call on that context returns the same objects.
  if (context->objects() == nullptr) context->setObjects(std::make_unique<OnlineObjects>());
  // Only this layer hangs objects on a context.
  return static_cast<OnlineObjects*>(context->objects());
}
