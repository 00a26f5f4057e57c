// The users the service-rule tests act as.
#pragma once

#include "lobby/types.h"

namespace vt::lobby {

inline const UserId kA = MakeId(IdKind::User, 1);
inline const UserId kB = MakeId(IdKind::User, 2);
inline const UserId kC = MakeId(IdKind::User, 3);

}  // namespace vt::lobby
