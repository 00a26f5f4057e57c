// Device state shared by both backends, the recording backend, and the letterbox geometry.
#include "platform/gfx/device.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "app/lib_debug.h"
#include "platform/gfx/gl_backend.h"

namespace vt::gfx {

// The GL program name is queued rather than deleted here, because this destructor can run where no
// context is current; DeleteQueued, reached through ServiceRenderThread or the device destructor,
// frees it later on the thread that owns the context.
PixelProgram::~PixelProgram() {
  if (glProgram != 0 && deletions) deletions->PushProgram(glProgram);
}

// The deletion queue is shared with every texture the device creates, so objects that still hold
// the shared pointer can queue GL names after the device is gone.
Device::Device() : deletions_(std::make_shared<GlDeletionQueue>()) {}

Device::~Device() {
  // Bound targets, textures and the back buffer are dropped before the queue is drained, so
  // anything released by these last references can be freed in the same pass.
  for (auto& t : targets_) t = TextureRef();
  for (auto& t : textures_) t = TextureRef();
  backBuffer_ = TextureRef();
  if (gl_) {
    // Take the context back on this thread to free GL objects; when it cannot be had (still
    // current on a thread that never let it go) the objects are left to the driver.
    if (SDL_GL_MakeCurrent(gl_->window, gl_->context) == 0) {
      gl::DeleteQueued(*deletions_);
    } else {
      gl_->contextUsable = false;
    }
    // The GL state is destroyed only after the queue has been drained (or the context given up
    // on), so no queued name outlives the context it belongs to.
    gl_.reset();
  }
}

// gl_ stays null here, so IsRecordingDevice is true, GlHere is always false, and every drawing
// call only validates and logs.
std::unique_ptr<Device> Device::CreateRecording(const PresentParameters& params) {
  std::unique_ptr<Device> d(new Device());
  d->params_ = params;
  d->recording_ = true;
  d->MakeBackBuffer();
  return d;
}

std::unique_ptr<Device> Device::CreateGl(SDL_Window* window, const PresentParameters& params,
                                         std::string* error) {
  std::unique_ptr<Device> d(new Device());
  d->params_ = params;
#ifdef __GLIBC__
  // Every texture on this device is held twice for a while (the CPU image until its upload, the
  // driver's copy, which a software driver keeps in the heap too) and a match loads and frees
  // tens of megabytes of them. glibc raises its threshold for serving big blocks by their own
  // mappings to the largest block freed so far, after which such blocks come from the heap and
  // their holes stay resident when freed; the fixed default threshold gives them back.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
  // On failure gl::Create leaves the error text for the caller, and the half-made device is freed
  // by the unique_ptr.
  d->gl_ = gl::Create(window, error);
  if (!d->gl_) return nullptr;
  d->MakeBackBuffer();
  return d;
}

// Zero sizes become 1, and an unknown format, or one with no per-pixel size, becomes X8R8G8B8. For
// example, 0x0 with FMT_UNKNOWN gives a 1x1 X8R8G8B8 back buffer. Target 0 is the new back buffer
// and targets 1 and 2 are unbound.
void Device::MakeBackBuffer() {
  uint32_t w = std::max<uint32_t>(1, params_.BackBufferWidth);
  uint32_t h = std::max<uint32_t>(1, params_.BackBufferHeight);
  Format f = params_.BackBufferFormat == FMT_UNKNOWN ? FMT_X8R8G8B8 : params_.BackBufferFormat;
  if (BytesPerPixel(f) == 0) f = FMT_X8R8G8B8;
  backBuffer_ = TextureRef::Adopt(new Texture(w, h, f, POOL_DEFAULT, USAGE_RENDERTARGET, deletions_));
  backBuffer_->MarkBackBuffer();
  targets_[0] = backBuffer_;
  targets_[1] = TextureRef();
  targets_[2] = TextureRef();
  // The automatic depth buffer follows the back buffer (a reset makes a new one).
  depthW_ = params_.EnableAutoDepthStencil ? w : 0;
  depthH_ = params_.EnableAutoDepthStencil ? h : 0;
  viewport_ = Viewport{0, 0, w, h, 0.0f, 1.0f};
}

// On the recording device this returns true without setting an owner, so GlHere stays false there.
bool Device::MakeCurrent() {
  if (!gl_) return true;
  if (SDL_GL_MakeCurrent(gl_->window, gl_->context) != 0) {
    DebugPrint("gfx: cannot make the GL context current: %s\n", SDL_GetError());
    return false;
  }
  // A swap interval of 0 asks SDL for immediate buffer swaps, so presents do not wait for vertical
  // sync.
  SDL_GL_SetSwapInterval(0);
  // GlHere compares the calling thread against this id, which decides which thread may issue GL
  // calls.
  glOwner_.store(std::this_thread::get_id(), std::memory_order_release);
  return true;
}

void Device::ReleaseCurrent() {
  if (!gl_) return;
  SDL_GL_MakeCurrent(gl_->window, nullptr);
  // Clearing the owner makes GlHere false on every thread until MakeCurrent is called again.
  glOwner_.store(std::thread::id(), std::memory_order_release);
}

// The answers go in three stages: kOk while not lost; kErrDeviceLost for the first test after a
// loss; then kErrDeviceNotReset until Reset clears both flags.
int32_t Device::TestCooperativeLevel() {
  if (!lostSwitch_.load(std::memory_order_acquire)) return kOk;
  // Exactly one test reports the loss, even when both threads test at once.
  if (!lostReported_.exchange(true, std::memory_order_acq_rel)) return kErrDeviceLost;
  return kErrDeviceNotReset;
}

void Device::ForceLost() {
  // lostReported_ is cleared before the switch is released, so a test that acquires the switch is
  // sure to see reported as false.
  lostReported_.store(false, std::memory_order_release);
  lostSwitch_.store(true, std::memory_order_release);
}

int32_t Device::Reset(const PresentParameters& params) {
  // Render targets other than the back buffer must have been released by the caller, as the
  // game's recovery does; the new back buffer and depth buffer get their GL storage lazily.
  params_ = params;
  // Both texture stages are unbound and the back buffer is replaced before the lost flags are
  // cleared, so state from before the loss is gone by the time the device reports kOk.
  for (auto& t : textures_) t = TextureRef();
  MakeBackBuffer();
  SetDefaultStates();
  lostSwitch_.store(false, std::memory_order_release);
  lostReported_.store(false, std::memory_order_release);
  if (recording_) Record(DeviceRecord(DeviceRecord::kReset));
  return kOk;
}

// The recording device has no window, so it reports the back buffer size as its drawable.
void Device::GetDrawableSize(int* w, int* h) const {
  if (gl_) {
    SDL_GL_GetDrawableSize(gl_->window, w, h);
    return;
  }
  *w = static_cast<int>(params_.BackBufferWidth);
  *h = static_cast<int>(params_.BackBufferHeight);
}

int32_t Device::Present() {
  // Only the thread holding the context draws; on any other thread a present is only recorded. The
  // result reports loss for as long as the switch is set, whatever the test has already reported.
  if (GlHere()) {
    ServiceRenderThread();
    gl::Present(*gl_, *this);
  }
  if (recording_) Record(DeviceRecord(DeviceRecord::kPresent));
  return lostSwitch_.load(std::memory_order_acquire) ? kErrDeviceLost : kOk;
}

// A count of 0 or less turns injection off, because CreateTexture fails only while the count is
// above zero.
void Device::FailNextTextureCreations(int count, int32_t result) {
  std::lock_guard<std::mutex> lock(failMutex_);
  failCreations_ = count;
  failResult_ = result;
}

TextureRef Device::CreateTexture(uint32_t width, uint32_t height, uint32_t usage, Format format, Pool pool,
                                 int32_t* result) {
  auto fail = [&](int32_t r) {
    if (result) *result = r;
    return TextureRef();
  };
  {
    std::lock_guard<std::mutex> lock(failMutex_);
    // An injected failure is used up before any argument is checked. For example, after
    // FailNextTextureCreations(2, r), the next two calls return null with r even if they are
    // invalid, and the third is handled normally.
    if (failCreations_ > 0) {
      --failCreations_;
      return fail(failResult_);
    }
  }
  if (width == 0 || height == 0 || width > 8192 || height > 8192) return fail(kErrInvalidCall);
  if (!IsTextureFormatSupported(format)) return fail(kErrInvalidCall);
  // Render targets must be in the default pool and cannot use a block-compressed format.
  if ((usage & USAGE_RENDERTARGET) && (pool != POOL_DEFAULT || IsBlockCompressed(format)))
    return fail(kErrInvalidCall);
  Texture* t = new (std::nothrow) Texture(width, height, format, pool, usage, deletions_);
  // Allocation uses nothrow, so running out of memory shows up as kErrOutOfMemory instead of an
  // exception.
  if (!t) return fail(kErrOutOfMemory);
  if (result) *result = kOk;
  return TextureRef::Adopt(t);
}

int32_t Device::SetRenderTarget(int index, Texture* target) {
  if (index < 0 || index >= kMaxRenderTargets) return kErrInvalidCall;
  if (target && !target->IsRenderTarget()) return kErrInvalidCall;
  // Target 0 is never left empty: null rebinds the back buffer, which also keeps the viewport
  // reset on the next line working.
  if (index == 0 && !target) target = backBuffer_.get();
  targets_[index] = TextureRef(target);
  if (index == 0) viewport_ = Viewport{0, 0, target->Width(), target->Height(), 0.0f, 1.0f};
  if (recording_) {
    DeviceRecord r(DeviceRecord::kSetTarget);
    r.targetIndex = index;
    RecordTargets(r);
    Record(std::move(r));
  }
  return kOk;
}

TextureRef Device::GetRenderTarget(int index) const {
  if (index < 0 || index >= kMaxRenderTargets) return TextureRef();
  return targets_[index];
}

// The depth buffer only grows, one axis at a time. For example, 800x600 grown by 1024x512 becomes
// 1024x600.
void Device::GrowDepthBuffer(uint32_t width, uint32_t height) {
  if (width > depthW_ || height > depthH_) {
    depthW_ = std::max(depthW_, width);
    depthH_ = std::max(depthH_, height);
  }
}

void Device::Record(DeviceRecord&& r) {
  // The first operation after a present starts a frame: frames older than the window go.
  if (!records_.empty() && records_.back().kind == DeviceRecord::kPresent) {
    size_t presents = 0;
    for (const DeviceRecord& k : records_) presents += k.kind == DeviceRecord::kPresent;
    if (presents >= recordWindow_) {
      size_t drop = presents - recordWindow_ + 1;  // frames to drop, each ending at a present
      auto end = records_.begin();
      while (drop > 0)
        if ((end++)->kind == DeviceRecord::kPresent) --drop;
      records_.erase(records_.begin(), end);
    }
  }
  // This hard cap covers a loop that never presents: at 2^18 records the oldest 2^17 are erased at
  // once, so the cost of trimming is spread over many appends.
  if (records_.size() >= kMaxRecords)
    records_.erase(records_.begin(), records_.begin() + static_cast<std::ptrdiff_t>(kMaxRecords / 2));
  records_.push_back(std::move(r));
}

void Device::RecordTargets(DeviceRecord& r) const {
  // A serial of 0 marks an unbound slot.
  for (int i = 0; i < kMaxRenderTargets; ++i) r.targetSerial[i] = targets_[i] ? targets_[i]->Serial() : 0;
}

int32_t Device::Clear(uint32_t flags, uint32_t colour, float z, uint32_t stencil) {
  (void)stencil;
  // On a GL device used from a thread other than the owner, the clear is dropped but still
  // recorded.
  if (gl_) {
    // Off the rendering thread (the start-up clear on the window thread) there is no context:
    // nothing to clear yet.
    if (GlHere()) {
      ServiceRenderThread();
      gl::Clear(*gl_, *this, flags, colour, z);
    }
  } else if ((flags & CLEAR_TARGET) && targetPixelFills_) {
    // Asked to, the recorder keeps cleared colours in its targets' images, so read-backs and
    // screenshots of a recording device give a known picture.
    uint8_t bgra[4] = {static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 8),
                       static_cast<uint8_t>(colour >> 16), static_cast<uint8_t>(colour >> 24)};
    for (auto& t : targets_) {
      if (!t) continue;
      int x0 = static_cast<int>(viewport_.X), y0 = static_cast<int>(viewport_.Y);
      // The viewport is clipped to each target's size; a target that ends before the viewport
      // starts is skipped by the check below.
      int w = static_cast<int>(std::min(t->Width(), viewport_.X + viewport_.Width));
      int h = static_cast<int>(std::min(t->Height(), viewport_.Y + viewport_.Height));
      int bpp = BytesPerPixel(t->GetFormat());
      if (w <= x0 || h <= y0 || bpp == 0) continue;
      // One row in the target's format, copied down the rectangle.
      uint8_t* base = t->Pixels().data();
      // Only the first row is converted pixel by pixel into the target's format; the rows below
      // are byte copies of it, which is why the per-pixel size is needed.
      for (int x = x0; x < w; ++x) WritePixelBgra(t->GetFormat(), base, t->Pitch(), x, y0, bgra);
      const uint8_t* row = base + static_cast<size_t>(y0) * t->Pitch() + static_cast<size_t>(x0) * bpp;
      for (int y = y0 + 1; y < h; ++y)
        std::memcpy(base + static_cast<size_t>(y) * t->Pitch() + static_cast<size_t>(x0) * bpp, row,
                    static_cast<size_t>(w - x0) * bpp);
    }
  }
  if (recording_) {
    DeviceRecord r(DeviceRecord::kClear);
    r.clearFlags = flags;
    r.clearColour = colour;
    RecordTargets(r);
    Record(std::move(r));
  }
  return kOk;
}

// Stages fold onto two slots, so stage 2 shares slot 0 and stage 3 shares slot 1.
void Device::SetFilter(int stage, TextureFilter filter) { filter_[stage & 1] = filter; }

void Device::SetTexture(int stage, Texture* texture) { textures_[stage & 1] = TextureRef(texture); }

// The default blend is ordinary alpha blending: the source colour times its alpha plus the
// destination times one minus that alpha. Texture bindings are left as they are, and the viewport
// covers target 0, or the back buffer if target 0 is empty.
void Device::SetDefaultStates() {
  BlendState b;
  b.enable = true;
  b.op = BLENDOP_ADD;
  b.src = BLEND_SRCALPHA;
  b.dst = BLEND_INVSRCALPHA;
  b.separateAlpha = false;
  blend_ = b;
  filter_[0] = filter_[1] = FILTER_POINT;
  fvf_ = kScreenVertexFvf;
  program_ = nullptr;
  TextureRef t0 = targets_[0] ? targets_[0] : backBuffer_;
  if (t0) viewport_ = Viewport{0, 0, t0->Width(), t0->Height(), 0.0f, 1.0f};
}

bool Device::PrepareProgram(PixelProgram* program) {
  // A null program, or a thread without the context, reports success and leaves building to the
  // first GL draw.
  if (!program || !GlHere()) return true;
  return gl::BuildProgram(*this, program);
}

int32_t Device::BeginScene() {
  // Scenes cannot be nested; a second BeginScene without an EndScene is rejected.
  if (inScene_) return kErrInvalidCall;
  inScene_ = true;
  return kOk;
}

int32_t Device::EndScene() {
  if (!inScene_) return kErrInvalidCall;
  inScene_ = false;
  return kOk;
}

int32_t Device::DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minIndex, uint32_t numVertices,
                                       uint32_t primitiveCount, const uint32_t* indices, const void* vertices,
                                       uint32_t stride) {
  (void)minIndex;
  if (!indices || !vertices || stride != kScreenVertexStride || primitiveCount == 0) return kErrInvalidCall;
  if (type != PT_TRIANGLELIST && type != PT_LINELIST) return kErrInvalidCall;
  // For example, 2 triangles need 6 indices and 2 lines need 4. Every index is checked before
  // anything is drawn or counted, so a bad index rejects the whole call.
  uint32_t indexCount = primitiveCount * (type == PT_TRIANGLELIST ? 3 : 2);
  for (uint32_t i = 0; i < indexCount; ++i)
    if (indices[i] >= numVertices) return kErrInvalidCall;
  // The count includes every accepted draw, even one that was not drawn because the calling thread
  // lacked the context.
  ++drawCalls_;
  if (GlHere()) {
    ServiceRenderThread();
    gl::Draw(*gl_, *this, type, numVertices, primitiveCount, indices, vertices);
  }
  if (recording_) {
    DeviceRecord r(DeviceRecord::kDraw);
    r.primitive = type;
    r.primitiveCount = primitiveCount;
    r.textureSerial = textures_[0] ? textures_[0]->Serial() : 0;
    r.blend = blend_;
    r.filter = filter_[0];
    if (program_) {
      r.program = program_->label;
      r.uniforms = program_->uniforms;
      for (const auto& s : program_->samplers)
        r.samplers.emplace_back(s.name, s.texture ? s.texture->Serial() : 0);
    }
    // Vertices and indices are copied into the record, so the log stays valid after the caller
    // reuses its buffers.
    const auto* v = static_cast<const ScreenVertex*>(vertices);
    r.vertices.assign(v, v + numVertices);
    r.indices.assign(indices, indices + indexCount);
    RecordTargets(r);
    Record(std::move(r));
  }
  return kOk;
}

int32_t Device::GetRenderTargetData(Texture* rt, Texture* sys) {
  if (!rt || !sys || !rt->IsRenderTarget() || sys->GetPool() != POOL_SYSTEMMEM) return kErrInvalidCall;
  if (rt->Width() != sys->Width() || rt->Height() != sys->Height()) return kErrInvalidCall;
  if (gl_) {
    if (!GlHere()) return kErrInvalidCall;
    ServiceRenderThread();
    // A GL read-back is always 4-byte BGRA, which is then converted into the system texture's
    // format; the recording device converts straight from the target's CPU image.
    std::vector<uint8_t> bgra(static_cast<size_t>(rt->Width()) * rt->Height() * 4);
    if (!gl::ReadTarget(*gl_, rt, 0, 0, static_cast<int>(rt->Width()), static_cast<int>(rt->Height()),
                        bgra.data()))
      return kErrFail;
    ConvertRect(FMT_A8R8G8B8, bgra.data(), static_cast<int>(rt->Width()) * 4, 0, 0, sys->GetFormat(),
                sys->Pixels().data(), sys->Pitch(), 0, 0, static_cast<int>(rt->Width()),
                static_cast<int>(rt->Height()));
  } else {
    ConvertRect(rt->GetFormat(), rt->Pixels().data(), rt->Pitch(), 0, 0, sys->GetFormat(),
                sys->Pixels().data(), sys->Pitch(), 0, 0, static_cast<int>(rt->Width()),
                static_cast<int>(rt->Height()));
  }
  // The system texture is flagged as changed, because its CPU image has just been rewritten.
  sys->MarkDirty();
  return kOk;
}

int32_t Device::CopyRenderTarget(Texture* source, const Rect& rect, Texture* destination) {
  if (!source || !destination || !source->IsRenderTarget()) return kErrInvalidCall;
  Rect r = rect;
  // The rectangle is clamped into the smaller of the two textures instead of being rejected. For
  // example, source 800x600, destination 512x512 and {-10,100,700,900} give {0,100,512,512}.
  r.left =
      std::clamp<int32_t>(r.left, 0, static_cast<int32_t>(std::min(source->Width(), destination->Width())));
  r.top =
      std::clamp<int32_t>(r.top, 0, static_cast<int32_t>(std::min(source->Height(), destination->Height())));
  r.right = std::clamp<int32_t>(r.right, r.left,
                                static_cast<int32_t>(std::min(source->Width(), destination->Width())));
  r.bottom = std::clamp<int32_t>(r.bottom, r.top,
                                 static_cast<int32_t>(std::min(source->Height(), destination->Height())));
  // An empty rectangle after clamping succeeds without copying or recording anything.
  if (r.right <= r.left || r.bottom <= r.top) return kOk;
  if (gl_) {
    if (!GlHere()) return kErrInvalidCall;
    ServiceRenderThread();
    if (!gl::CopyTarget(*gl_, source, r, destination)) return kErrFail;
  } else if (targetPixelFills_) {
    ConvertRect(source->GetFormat(), source->Pixels().data(), source->Pitch(), r.left, r.top,
                destination->GetFormat(), destination->Pixels().data(), destination->Pitch(), r.left, r.top,
                r.right - r.left, r.bottom - r.top);
  }
  if (recording_) {
    DeviceRecord rec(DeviceRecord::kCopy);
    rec.targetSerial[0] = destination->Serial();
    rec.textureSerial = source->Serial();
    Record(std::move(rec));
  }
  return kOk;
}

int32_t Device::CopySurface(Texture* source, const Rect* sourceRect, Texture* destination, int dx, int dy) {
  if (!source || !destination || IsBlockCompressed(destination->GetFormat())) return kErrInvalidCall;
  if (source->IsRenderTarget() && gl_) return kErrInvalidCall;  // read render targets back first
  // A released image is on the GL side only; the copy works on CPU images.
  if (source->PixelsReleased() || destination->PixelsReleased()) return kErrInvalidCall;
  // Unlike CopyRenderTarget, the source rectangle is not clamped: any part outside the source, or
  // an empty rectangle, is rejected.
  Rect r = sourceRect
               ? *sourceRect
               : Rect{0, 0, static_cast<int32_t>(source->Width()), static_cast<int32_t>(source->Height())};
  if (r.left < 0 || r.top < 0 || r.right > static_cast<int32_t>(source->Width()) ||
      r.bottom > static_cast<int32_t>(source->Height()) || r.left >= r.right || r.top >= r.bottom)
    return kErrInvalidCall;
  // The destination crops the copy. For example, a 100-wide source rectangle into a 64-wide
  // destination at dx 10 copies 54 columns.
  int w = std::min<int>(r.right - r.left, static_cast<int>(destination->Width()) - dx);
  int h = std::min<int>(r.bottom - r.top, static_cast<int>(destination->Height()) - dy);
  // A negative offset is rejected here, after the crop, so it never reaches the conversion.
  if (dx < 0 || dy < 0 || w <= 0 || h <= 0) return kErrInvalidCall;
  ConvertRect(source->GetFormat(), source->Pixels().data(), source->Pitch(), r.left, r.top,
              destination->GetFormat(), destination->Pixels().data(), destination->Pitch(), dx, dy, w, h);
  destination->MarkDirty();
  // A render target's picture lives in its GL texture, which uploads never touch: the copied
  // rectangle goes there too (the movie frame into its display target takes this path).
  if (destination->IsRenderTarget() && GlHere()) gl::UploadRenderTargetRect(*gl_, destination, dx, dy, w, h);
  return kOk;
}

void Device::ServiceRenderThread() {
  // Deletions queued from any thread are freed only here, on the thread that holds the context.
  if (GlHere()) gl::DeleteQueued(*deletions_);
}

bool Device::GlHere() const {
  // This is false on the recording device and on every thread except the one that last made the
  // context current.
  return gl_ && glOwner_.load(std::memory_order_acquire) == std::this_thread::get_id();
}

namespace {
// Only a pointer is held; the device's lifetime stays with the layer that created it.
std::atomic<Device*> g_activeDevice{nullptr};
}

void SetActiveDevice(Device* device) { g_activeDevice.store(device, std::memory_order_release); }
Device* ActiveDevice() { return g_activeDevice.load(std::memory_order_acquire); }

bool MakeDeviceCurrentOnThisThread() {
  Device* d = ActiveDevice();
  // This fails when no device is active, as well as when the context cannot be made current.
  return d != nullptr && d->MakeCurrent();
}

void ReleaseDeviceFromThisThread() {
  if (Device* d = ActiveDevice()) d->ReleaseCurrent();
}

bool RecordingDeviceRequested() {
  const char* v = std::getenv("VT_DEVICE");
  // Only the exact value "recording" selects the recording device; any other value, or none,
  // selects GL.
  return v != nullptr && std::strcmp(v, "recording") == 0;
}

FitRect FitLetterbox(int areaW, int areaH, float pictureW, float pictureH, float displayW, float displayH) {
  // If any input is not positive, the whole area is returned, with negative sizes shown as 0.
  if (areaW <= 0 || areaH <= 0 || pictureW <= 0 || pictureH <= 0 || displayW <= 0 || displayH <= 0)
    return FitRect{0, 0, std::max(areaW, 0), std::max(areaH, 0)};
  double picture = static_cast<double>(pictureW) / pictureH;
  double display = static_cast<double>(displayW) / displayH;
  int w = areaW, h = areaH;
  // If the display is wider than the picture, the width shrinks and bars appear at the sides;
  // otherwise the height shrinks. For example, a 1920x1080 area at 16:9 with a 4:3 picture gives w
  // = 1920 × 1.333 / 1.778 = 1440, so the result is {240, 0, 1440, 1080}.
  if (display > picture) {
    w = static_cast<int>(areaW * picture / display + 0.5);
  } else {
    h = static_cast<int>(areaH * display / picture + 0.5);
  }
  return FitRect{(areaW - w) / 2, (areaH - h) / 2, w, h};
}

}  // namespace vt::gfx
