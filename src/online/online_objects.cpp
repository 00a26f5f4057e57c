// The game's online objects on the current online context.
#include "online/online_objects.h"

OnlineObjects* GetOnlineObjects() {
  vt::online::OnlineContext* context = vt::online::CurrentContext();
  if (context == nullptr) return nullptr;
  if (context->objects() == nullptr) context->setObjects(std::make_unique<OnlineObjects>());
  // Only this layer hangs objects on a context.
  return static_cast<OnlineObjects*>(context->objects());
}
