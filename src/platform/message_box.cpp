// Message boxes through SDL, with a replaceable handler for tests and headless runs.
#include "platform/message_box.h"

#include <SDL.h>

#include <cstdlib>
#include <mutex>

#include "app/lib_debug.h"

namespace vt::platform {
namespace {

// Guards g_handler so that setting it and reading it from different threads do not race.
std::mutex g_handlerMutex;
// Empty by default, which means real SDL boxes are shown.
MessageBoxHandler g_handler;

// The answer used when no box can be shown: No only for a Yes/No box whose default is No, Yes for
// any other Yes/No box, and Ok otherwise.
BoxAnswer DefaultAnswer(const MessageBoxRequest& request) {
  if (request.buttons == BoxButtons::YesNo) return request.defaultNo ? BoxAnswer::No : BoxAnswer::Yes;
  return BoxAnswer::Ok;
}

}  // namespace

BoxAnswer ShowMessageBox(SDL_Window* owner, const MessageBoxRequest& request) {
  // The handler is copied under the lock and then called without it. A long-running handler
  // therefore does not block SetMessageBoxHandler.
  MessageBoxHandler handler;
  {
    std::lock_guard<std::mutex> lock(g_handlerMutex);
    handler = g_handler;
  }
  if (handler) return handler(request);

  // The same line goes to the debug log and, when no box appears, to the notice output.
  const std::string line = "[" + request.caption + "] " + request.text + "\n";
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  if (driver != nullptr && (std::string(driver) == "offscreen" || std::string(driver) == "dummy")) {
    // No window to show it in: the player reads it on the terminal.
    NoticeOutput(line.c_str());
    return DefaultAnswer(request);
  }
  DebugOutput(line.c_str());
  Uint32 flags = request.icon == BoxIcon::Error     ? SDL_MESSAGEBOX_ERROR
                 : request.icon == BoxIcon::Warning ? SDL_MESSAGEBOX_WARNING
                                                    : SDL_MESSAGEBOX_INFORMATION;
  // A box has at most two buttons: OK alone, or Yes and No.
  SDL_MessageBoxButtonData buttons[2];
  int count = 0;
  if (request.buttons == BoxButtons::Ok) {
    buttons[count++] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0,
                        "OK"};
  } else {
    // Yes has id 1 and takes Return unless defaultNo is set. No has id 2, always takes Escape, and
    // also takes Return when defaultNo is set.
    buttons[count++] = {request.defaultNo ? 0u : static_cast<Uint32>(SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT),
                        1, "Yes"};
    buttons[count++] = {
        static_cast<Uint32>(SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT) |
            (request.defaultNo ? static_cast<Uint32>(SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT) : 0u),
        2, "No"};
  }
  SDL_MessageBoxData data{flags,   owner,  request.caption.c_str(), request.text.c_str(), count,
                          buttons, nullptr};
  int pressed = -1;
  // If SDL cannot show the box, the text is printed as a notice and the default answer is used.
  if (SDL_ShowMessageBox(&data, &pressed) != 0) {
    NoticeOutput(line.c_str());
    return DefaultAnswer(request);
  }
  if (pressed == 1) return BoxAnswer::Yes;
  if (pressed == 2) return BoxAnswer::No;
  // The OK button (id 0), or a box closed with pressed still at -1, ends here: Ok for an OK box,
  // No for a Yes/No box.
  return request.buttons == BoxButtons::YesNo ? BoxAnswer::No : BoxAnswer::Ok;
}

void SetMessageBoxHandler(MessageBoxHandler handler) {
  std::lock_guard<std::mutex> lock(g_handlerMutex);
  g_handler = std::move(handler);
}

// Installs a handler that records every request and hands out the scripted answers front-first.
// Once they run out, it answers Yes or Ok. The handler captures this, so the object must outlive
// every box shown while it is installed.
ScriptedMessageBoxes::ScriptedMessageBoxes(std::vector<BoxAnswer> answers) : answers_(std::move(answers)) {
  SetMessageBoxHandler([this](const MessageBoxRequest& request) {
    shown_.push_back(request);
    if (!answers_.empty()) {
      BoxAnswer a = answers_.front();
      answers_.erase(answers_.begin());
      return a;
    }
    return request.buttons == BoxButtons::YesNo ? BoxAnswer::Yes : BoxAnswer::Ok;
  });
}

// Removing the handler brings back the real boxes.
ScriptedMessageBoxes::~ScriptedMessageBoxes() { SetMessageBoxHandler(nullptr); }

}  // namespace vt::platform
