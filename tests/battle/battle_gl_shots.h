// Shared helper of the GL tests: the scene target read back as BGRA pixels (pictures for looking
// at go through support/pictures.h).
#pragma once

#include <cstdint>
#include <vector>

#include "Dxtools/D3D_Tools/d3d_device.h"
#include "Dxtools/D3D_Tools/d3d_texture.h"
#include "Dxtools/GrpManager/grp_frame_targets.h"
#include "platform/gfx/texture.h"
#include "platform/image.h"
#include "support/pictures.h"

namespace battle_test {

// The top-left w x h of scene target 0; empty when it cannot be read.
inline std::vector<uint8_t> ReadSceneTarget(int w, int h) {
  vt::gfx::Texture* t = HandleTexture(GetSceneTarget(0));
  if (t == nullptr) return {};
  vt::gfx::TextureRef copy =
      g_D3DDevice->CreateTexture(t->Width(), t->Height(), 0, t->GetFormat(), vt::gfx::POOL_SYSTEMMEM);
  if (!copy || g_D3DDevice->GetRenderTargetData(t, copy.get()) != vt::gfx::kOk) return {};
  return vt::gfx::DecodeToBgra(copy->GetFormat(), copy->Pixels().data(), copy->Pitch(), w, h);
}

}  // namespace battle_test
