// Draw-command lists: slot chains, the command pool and the queueing calls.
#include "Dxtools/GrpManager/grp_draw_list.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "Dxtools/D3D_Tools/d3d_batch.h"
#include "Dxtools/D3D_Tools/d3d_device.h"
#include "Dxtools/D3D_Tools/d3d_effect.h"
#include "Dxtools/D3D_Tools/d3d_texture.h"
#include "Dxtools/GrpManager/grp_screen.h"

using namespace vt::gfx;

GrpDrawList g_MainDrawList;
std::recursive_mutex g_DrawListLock;
uint8_t g_DrawBlendMode = 1;
uint8_t g_DrawFilterMode = 1;

const DrawKindInfo DrawKindTable[10] = {
    {0, PT_POINTLIST, 0, 0, false},         {0x1C4, PT_TRIANGLELIST, 32, 4, true},
    {0x1C2, PT_TRIANGLELIST, 28, 4, false}, {0x112, PT_TRIANGLELIST, 32, 4, false},
    {0x8C4, PT_TRIANGLELIST, 88, 4, false}, {0x1C4, PT_TRIANGLELIST, 32, 3, false},
    {0x1C2, PT_TRIANGLELIST, 28, 3, false}, {0x112, PT_TRIANGLELIST, 32, 3, false},
    {0x1C4, PT_LINELIST, 32, 2, true},      {0x1C2, PT_LINELIST, 28, 2, true},
};

namespace {
// A null list means the main list. Every call below that takes a list routes it through here.
GrpDrawList* ListOrMain(GrpDrawList* list) { return list ? list : &g_MainDrawList; }

void DropTextureRef(GrpDrawCommand* c) {
  // holdsRef guards the Release, so a command releases its texture at most once however often this
  // runs.
  if (c->holdsRef && c->texture) c->texture->Release();
  c->holdsRef = false;
}

// Relinks the slots from usedLow to usedHigh and unmarks the commands queued in them, dropping
// their references. Only InsertDrawCommand links commands, and it widens the range, so every slot
// outside it is still linked to the next and holds no command. A whole-list reset each frame
// walked all 1,600 heads of the main list where a frame uses a few.
void RelinkUsedDrawSlots(GrpDrawCommand* slots, uint32_t slotCount) {
  // Slot 0 carries the list's bookkeeping: slotCount, renderedCount and the used range. After a
  // reset, usedLow is slotCount and usedHigh is 0, so low > high and nothing is walked.
  const uint32_t low = slots[0].usedLow, high = std::min(slots[0].usedHigh, slotCount - 1);
  if (low <= high) {
    // The walk stops at the head of the slot after high, or at the chain's end when high is the
    // last slot. For example, commands in slots 300 and 396 are walked from slots[300].next up to
    // slots[397].
    const GrpDrawCommand* end = high + 1 < slotCount ? &slots[high + 1] : nullptr;
    for (GrpDrawCommand* c = slots[low].next; c != end; c = c->next) {
      // Slot heads that lie between used slots are skipped; only queued commands lose their
      // reference and their queued mark.
      if (c->kind == kDrawKindHead) continue;
      DropTextureRef(c);
      c->queued = false;
    }
    for (uint32_t i = low; i <= high; ++i) {
      slots[i].kind = kDrawKindHead;
      // Each head again points at the next head, dropping its commands from the chain. The last
      // head ends the chain with null.
      slots[i].next = i + 1 < slotCount ? &slots[i + 1] : nullptr;
    }
  }
  slots[0].slotCount = slotCount;
  slots[0].renderedCount = 0;
  slots[0].usedLow = slotCount;
  slots[0].usedHigh = 0;
}

GrpDrawCommand* TakeCommand(GrpDrawList* list, uint32_t* familyCount) {
  GrpDrawCommand* c = nullptr;
  // Pool entries are reused from nextFree onward. A new command is allocated and kept in the pool
  // only when all of them are already taken.
  if (list->nextFree < list->pool.size()) {
    c = list->pool[list->nextFree];
  } else {
    c = new (std::nothrow) GrpDrawCommand();
    // If allocation fails, null is returned without advancing nextFree or the family count.
    if (!c) return nullptr;
    list->pool.push_back(c);
  }
  ++list->nextFree;
  // The count of the caller's family (quad, triangle or line) rises with each command taken.
  ++*familyCount;
  return c;
}

// Stamps a freshly taken command with its kind and the three draw-state globals.
void Stamp(GrpDrawCommand* c, uint8_t kind) {
  c->next = nullptr;
  c->queued = false;
  c->holdsRef = false;
  c->kind = kind;
  // The draw-state globals are copied when the command is taken, so changing them later does not
  // affect commands already queued.
  c->blendMode = g_DrawBlendMode;
  c->filterMode = g_DrawFilterMode;
  c->effectTag = g_CurrentEffectTag;
  c->texture = nullptr;
}

void SetFlatCorners(GrpDrawCommand* c, int32_t x, int32_t y, int32_t w, int32_t h) {
  float fx = static_cast<float>(x), fy = static_cast<float>(y);
  float fw = static_cast<float>(w), fh = static_cast<float>(h);
  // Corner order is top-left, top-right, bottom-left, bottom-right, the same order SetColours and
  // SetQuadSourceRect use.
  float xs[4] = {fx, fx + fw, fx, fx + fw};
  float ys[4] = {fy, fy, fy + fh, fy + fh};
  for (int i = 0; i < 4; ++i) {
    c->v[i].x = xs[i];
    c->v[i].y = ys[i];
    c->v[i].z = 0.0f;
    c->v[i].rhw = 1.0f;
  }
}

void SetColours(GrpDrawCommand* c, uint32_t tl, uint32_t tr, uint32_t bl, uint32_t br, uint32_t specular) {
  uint32_t cs[4] = {tl, tr, bl, br};
  for (int i = 0; i < 4; ++i) {
    c->v[i].diffuse = cs[i];
    c->v[i].specular = specular;
  }
}

// Corners relative to the pivot, transformed as homogeneous points and divided by w.
void TransformCorners(GrpDrawCommand* c, const D3DMatrix& m, int32_t w, int32_t h, float pivotX,
                      float pivotY) {
  float fw = static_cast<float>(w), fh = static_cast<float>(h);
  // Corners are measured from the pivot, so rotation turns the quad about it. For example, w 64, h
  // 32 and pivot (32, 16) give corners (-32,-16), (32,-16), (-32,16) and (32,16).
  float cx[4] = {-pivotX, fw - pivotX, -pivotX, fw - pivotX};
  float cy[4] = {-pivotY, -pivotY, fh - pivotY, fh - pivotY};
  float pts[4][4];
  for (int i = 0; i < 4; ++i) TransformPoint(m, cx[i], cy[i], 0.0f, pts[i]);
  ProjectQuadVertices(pts, c);
}
}  // namespace

void InitGrpManager() {
  // The main list is created only once, so repeated calls do nothing.
  if (g_MainDrawList.slots) return;
  CreateDrawList(&g_MainDrawList, kMainDrawListSlots, kMainDrawListPool);
  InitScreenMessages();
}

void ShutdownGrpManager() {
  DestroyDrawList(&g_MainDrawList);
  FreeScreenMessages();
}

void CreateDrawList(GrpDrawList* list, uint32_t slotCount, uint32_t poolCount) {
  list = ListOrMain(list);
  // An existing list, or a slot count of 0, is left untouched.
  if (list->slots || slotCount == 0) return;
  list->slots = new GrpDrawCommand[slotCount];
  list->slotCount = slotCount;
  list->pool.clear();
  // The pool is filled up front so the first frames take commands without allocating.
  GrowDrawCommandPool(list, poolCount);
  RelinkDrawSlots(list->slots, slotCount);
}

void DestroyDrawList(GrpDrawList* list) {
  list = ListOrMain(list);
  // Commands taken on a list that was never created still sit in its pool: free them too.
  if (list->slots) {
    // Resetting first drops the texture references of queued commands before the slots are freed.
    ResetDrawList(list);
    delete[] list->slots;
    list->slots = nullptr;
    list->slotCount = 0;
  }
  for (GrpDrawCommand* c : list->pool) delete c;
  list->pool.clear();
  list->pool.shrink_to_fit();
  list->nextFree = list->triangleCount = list->quadCount = list->lineCount = 0;
}

void ResetDrawList(GrpDrawList* list) {
  list = ListOrMain(list);
  // The list lock is held during the reset, as RunDrawList holds it while rendering, so a reset
  // does not run in the middle of a render.
  std::lock_guard<std::recursive_mutex> lock(g_DrawListLock);
  if (list->slots) RelinkUsedDrawSlots(list->slots, list->slotCount);
  list->triangleCount = list->quadCount = list->lineCount = 0;
  // Rewinding nextFree hands the same pool commands out again next frame. They were unlinked and
  // unmarked just above.
  list->nextFree = 0;
}

void RelinkDrawSlots(GrpDrawCommand* slots, uint32_t slotCount) {
  if (!slots || slotCount == 0) return;
  slots[0].usedLow = 0;
  // The used range is forced to cover every slot, so the whole chain is rebuilt rather than only
  // the part used.
  slots[0].usedHigh = slotCount - 1;
  RelinkUsedDrawSlots(slots, slotCount);
}

void ResetDrawCommandPool(GrpDrawList* list) {
  list = ListOrMain(list);
  if (list->slots) RelinkDrawSlots(list->slots, list->slotCount);
  // The slots are relinked before the commands are deleted, so no head still points at a freed
  // command.
  for (GrpDrawCommand* c : list->pool) delete c;
  list->pool.clear();
  list->nextFree = list->triangleCount = list->quadCount = list->lineCount = 0;
}

void GrowDrawCommandPool(GrpDrawList* list, uint32_t count) {
  list = ListOrMain(list);
  list->pool.reserve(count);
  // The pool grows to count commands in total, not by count. A pool of 10 asked for 8 stays at 10.
  // If an allocation fails, it stops quietly at its current size.
  while (list->pool.size() < count) {
    GrpDrawCommand* c = new (std::nothrow) GrpDrawCommand();
    if (!c) return;
    list->pool.push_back(c);
  }
}

int RunDrawList(GrpDrawList* list) {
  list = ListOrMain(list);
  // Whoever renders holds the device lock first and the list lock second.
  auto device = LockD3DDevice();
  std::lock_guard<std::recursive_mutex> lock(g_DrawListLock);
  // The result of RenderDrawList is passed straight back to the caller.
  return RenderDrawList(list->slots);
}

GrpDrawCommand* AllocQuadCommand(GrpDrawList* list) {
  list = ListOrMain(list);
  return TakeCommand(list, &list->quadCount);
}

GrpDrawCommand* AllocTriangleCommand(GrpDrawList* list) {
  list = ListOrMain(list);
  return TakeCommand(list, &list->triangleCount);
}

GrpDrawCommand* AllocLineCommand(GrpDrawList* list) {
  list = ListOrMain(list);
  return TakeCommand(list, &list->lineCount);
}

int InsertDrawCommand(GrpDrawCommand* slots, int32_t priority, GrpDrawCommand* command) {
  // A command already queued is refused, since linking it a second time would break the chain it
  // is in.
  if (!slots || !command || command->queued) return 0;
  // Callers add 256 to their layers and private lists have fewer slots: a priority outside the
  // list is refused rather than clamped.
  if (priority < 0 || static_cast<uint32_t>(priority) >= slots[0].slotCount) return 0;
  // A reference is taken only for textured kinds numbered below kDrawKindLine. The reset that
  // unlinks the command releases it.
  if (command->texture && command->kind < kDrawKindLine) {
    command->texture->AddRef();
    command->holdsRef = true;
  }
  // The command is linked right after its slot's head, so within one slot the command queued last
  // comes first in the chain.
  command->next = slots[priority].next;
  slots[priority].next = command;
  command->queued = true;
  const uint32_t slot = static_cast<uint32_t>(priority);
  // The used range widens to take in this slot, so the next reset walks only from the lowest to
  // the highest slot queued.
  slots[0].usedLow = std::min(slots[0].usedLow, slot);
  slots[0].usedHigh = std::max(slots[0].usedHigh, slot);
  return 1;
}

void ReleaseDrawCommands(GrpDrawCommand* slots) {
  if (!slots) return;
  // Every reference in the chain is dropped, but the commands stay linked and marked queued until
  // the list is reset.
  for (GrpDrawCommand* c = slots[0].next; c; c = c->next) DropTextureRef(c);
}

void SetQuadSourceRect(GrpDrawCommand* c, TextureHandle* texture, float sx, float sy, float sw, float sh) {
  Texture* t = HandleTexture(texture);
  float l = 0.0f, tp = 0.0f, r = 1.0f, b = 1.0f;
  // Without a texture, the UVs cover 0 to 1.
  if (t) {
    float W = static_cast<float>(t->Width()), H = static_cast<float>(t->Height());
    // Kept on purpose: the half-texel inset is applied on the left and top edges only.
    l = (sx + 0.5f) / W;
    tp = (sy + 0.5f) / H;
    r = (sx + sw) / W;
    b = (sy + sh) / H;
  }
  c->texture = t;
  c->v[0].u = l, c->v[0].v = tp;
  c->v[1].u = r, c->v[1].v = tp;
  c->v[2].u = l, c->v[2].v = b;
  c->v[3].u = r, c->v[3].v = b;
}

void ProjectVertex(const float p[4], ScreenVertex* v) {
  // A w of 0 is treated as 1, so the divide below cannot be by zero.
  float w = p[3] == 0.0f ? 1.0f : p[3];
  v->x = p[0] / w;
  v->y = p[1] / w;
  v->z = p[2] / w;
  v->rhw = 1.0f / w;
}

void ProjectQuadVertices(const float p[4][4], GrpDrawCommand* c) {
  for (int i = 0; i < 4; ++i) ProjectVertex(p[i], &c->v[i]);
}

void NormalizeQuadW(GrpDrawCommand* c) {
  for (int i = 0; i < 4; ++i) {
    // rhw is read here as an undivided w. When it is not 1, the position is divided by it and rhw
    // becomes its reciprocal; a 0 only becomes 1, and the position is left as it is.
    float w = c->v[i].rhw;
    if (w == 0.0f) {
      c->v[i].rhw = 1.0f;
    } else if (w != 1.0f) {
      c->v[i].x /= w;
      c->v[i].y /= w;
      c->v[i].z /= w;
      c->v[i].rhw = 1.0f / w;
    }
  }
}

int DrawSprite(GrpDrawList* list, TextureHandle* texture, int32_t x, int32_t y, int32_t w, int32_t h,
               float sx, float sy, float sw, float sh, uint32_t colour, uint32_t specular, int32_t priority) {
  list = ListOrMain(list);
  GrpDrawCommand* c = AllocQuadCommand(list);
  if (!c) return 0;  // the game answered 1 here even without a command
  Stamp(c, kDrawKindQuad);
  SetFlatCorners(c, x, y, w, h);
  SetColours(c, colour, colour, colour, colour, specular);
  SetQuadSourceRect(c, texture, sx, sy, sw, sh);
  return InsertDrawCommand(list->slots, priority, c);
}

int DrawSpriteGradient(GrpDrawList* list, TextureHandle* texture, int32_t x, int32_t y, int32_t w, int32_t h,
                       float sx, float sy, float sw, float sh, uint32_t tl, uint32_t tr, uint32_t bl,
                       uint32_t br, uint32_t, int32_t priority) {
  list = ListOrMain(list);
  GrpDrawCommand* c = AllocQuadCommand(list);
  if (!c) return 0;
  Stamp(c, kDrawKindQuad);
  SetFlatCorners(c, x, y, w, h);
  SetColours(c, tl, tr, bl, br, 0);
  SetQuadSourceRect(c, texture, sx, sy, sw, sh);
  return InsertDrawCommand(list->slots, priority, c);
}

int DrawSpriteDesc(GrpDrawList* list, const SpriteDesc* d) {
  if (!d) return 0;
  list = ListOrMain(list);
  GrpDrawCommand* c = AllocQuadCommand(list);
  if (!c) return 0;
  Stamp(c, kDrawKindQuad);
  for (int i = 0; i < 4; ++i) {
    c->v[i].x = d->pos[i][0];
    c->v[i].y = d->pos[i][1];
    c->v[i].z = d->pos[i][2];
    c->v[i].rhw = 1.0f;
  }
  SetColours(c, d->colour[0], d->colour[1], d->colour[2], d->colour[3], d->specular[0]);
  SetQuadSourceRect(c, d->texture, d->sx, d->sy, d->sw, d->sh);
  return InsertDrawCommand(list->slots, d->priority, c);
}

int DrawSprite3D(GrpDrawList* list, TextureHandle* texture, int32_t x, int32_t y, int32_t z, int32_t w,
                 int32_t h, float pivotX, float pivotY, float sx, float sy, float sw, float sh, float rotX,
                 float rotY, float rotZ, uint32_t colour, uint32_t specular, int32_t priority) {
  // A z above 500 is refused before any command is taken.
  if (z > 500) return 0;
  list = ListOrMain(list);
  constexpr float kDegToRad = 3.14159265358979323846f / 180.0f;
  // Rotations apply in the order Z, X, Y, then the translation to (x, y, z). The view and
  // projection matrices are folded in after them, and the last scaling sets depth to 0.
  D3DMatrix m = D3DMatrix::RotationZ(rotZ * kDegToRad);
  MultiplyMatrix(&m, m, D3DMatrix::RotationX(rotX * kDegToRad));
  MultiplyMatrix(&m, m, D3DMatrix::RotationY(rotY * kDegToRad));
  MultiplyMatrix(&m, m,
                 D3DMatrix::Translation(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)));
  // The two reset calls run before the view and projection globals are multiplied in, on every
  // call.
  ResetSpriteViewMatrix();
  ResetSpriteProjMatrix();
  MultiplyMatrix(&m, m, g_SpriteViewMatrix);
  MultiplyMatrix(&m, m, g_SpriteProjMatrix);
  MultiplyMatrix(&m, m, D3DMatrix::Scaling(1.0f, 1.0f, 0.0f));
  GrpDrawCommand* c = AllocQuadCommand(list);
  if (!c) return 0;
  Stamp(c, kDrawKindQuad);
  TransformCorners(c, m, w, h, pivotX, pivotY);
  SetColours(c, colour, colour, colour, colour, specular);
  SetQuadSourceRect(c, texture, sx, sy, sw, sh);
  return InsertDrawCommand(list->slots, priority, c);
}

int DrawSpriteMatrix(GrpDrawList* list, TextureHandle* texture, const D3DMatrix* matrix, int32_t w, int32_t h,
                     float pivotX, float pivotY, float sx, float sy, float sw, float sh, uint32_t colour,
                     uint32_t, int32_t priority) {
  if (!matrix) return 0;
  list = ListOrMain(list);
  GrpDrawCommand* c = AllocQuadCommand(list);
  if (!c) return 0;
  Stamp(c, kDrawKindQuad);
  TransformCorners(c, *matrix, w, h, pivotX, pivotY);
  SetColours(c, colour, colour, colour, colour, 0);
  SetQuadSourceRect(c, texture, sx, sy, sw, sh);
  return InsertDrawCommand(list->slots, priority, c);
}

int DrawTextureStretched(GrpDrawList* list, TextureHandle* texture, int32_t x, int32_t y, int32_t w,
                         int32_t h, uint32_t colour, uint32_t, int32_t priority) {
  list = ListOrMain(list);
  GrpDrawCommand* c = AllocQuadCommand(list);
  if (!c) return 0;
  Stamp(c, kDrawKindQuad);
  SetFlatCorners(c, x, y, w, h);
  SetColours(c, colour, colour, colour, colour, 0);
  c->texture = HandleTexture(texture);
  // The whole texture is mapped, from 0,0 at top-left to 1,1 at bottom-right.
  float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (int i = 0; i < 4; ++i) {
    c->v[i].u = uv[i][0];
    c->v[i].v = uv[i][1];
  }
  return InsertDrawCommand(list->slots, priority, c);
}

int DrawTexture(TextureHandle* texture, int32_t x, int32_t y, uint32_t colour, uint32_t ignored,
                int32_t priority) {
  Texture* t = HandleTexture(texture);
  // A null texture gives a 0-by-0 quad. It is still queued on the main list.
  int32_t w = t ? static_cast<int32_t>(t->Width()) : 0;
  int32_t h = t ? static_cast<int32_t>(t->Height()) : 0;
  return DrawTextureStretched(nullptr, texture, x, y, w, h, colour, ignored, priority);
}

int DrawRect(GrpDrawList* list, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t tl, uint32_t tr,
             uint32_t bl, uint32_t br, int32_t priority) {
  list = ListOrMain(list);
  GrpDrawCommand* c = AllocQuadCommand(list);
  if (!c) return 0;
  Stamp(c, kDrawKindQuad);
  SetFlatCorners(c, x, y, w, h);
  SetColours(c, tl, tr, bl, br, 0);
  // All UVs are zeroed; the texture pointer stays null from Stamp, so the rectangle is drawn from
  // its corner colours alone.
  for (int i = 0; i < 4; ++i) c->v[i].u = c->v[i].v = 0.0f;
  return InsertDrawCommand(list->slots, priority, c);
}

int DrawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour0, uint32_t colour1, uint32_t,
             int32_t priority) {
  // Lines always go to the main list, and only the first two vertices are set.
  GrpDrawList* list = &g_MainDrawList;
  GrpDrawCommand* c = AllocLineCommand(list);
  if (!c) return 0;
  Stamp(c, kDrawKindLine);
  c->v[0] = ScreenVertex{static_cast<float>(x0), static_cast<float>(y0), 0.0f, 1.0f, colour0, 0, 0.0f, 0.0f};
  c->v[1] = ScreenVertex{static_cast<float>(x1), static_cast<float>(y1), 0.0f, 1.0f, colour1, 0, 0.0f, 0.0f};
  return InsertDrawCommand(list->slots, priority, c);
}

int DrawQuad(GrpDrawList* list, const GrpDrawCommand* quad, int32_t priority) {
  if (!quad) return 0;
  list = ListOrMain(list);
  GrpDrawCommand* c = AllocQuadCommand(list);
  if (!c) return 0;
  Stamp(c, kDrawKindQuad);
  for (int i = 0; i < 4; ++i) c->v[i] = quad->v[i];
  // The texture is taken from the given quad, not set by Stamp; InsertDrawCommand takes its
  // reference.
  c->texture = quad->texture;
  return InsertDrawCommand(list->slots, priority, c);
}

int DrawTriangle(const GrpDrawCommand* triangle) {
  if (!triangle) return 0;
  GrpDrawList* list = &g_MainDrawList;
  GrpDrawCommand* c = AllocTriangleCommand(list);
  if (!c) return 0;
  Stamp(c, kDrawKindTriangle);
  for (int i = 0; i < 3; ++i) c->v[i] = triangle->v[i];
  c->texture = triangle->texture;
  // Triangles always go to slot 396 of the main list. That is refused on a list with 396 slots or
  // fewer.
  return InsertDrawCommand(list->slots, 396, c);
}
