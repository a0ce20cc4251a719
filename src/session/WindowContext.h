// What a secondary window needs of the program around it: the session with what the user set,
// the message, question and input boxes, the sounds, and the screen's colour depth. The main
// window gives its own; a test builds one over fakes, with no main window.
#pragma once

namespace corvela {

namespace platform {
class MessageSink;
class SoundPlayer;
}  // namespace platform

struct Session;

struct WindowContext {
  Session& session;
  platform::MessageSink& messages;
  platform::SoundPlayer& sound;
  int colorDepth = 24;  // bits per pixel; below 10 the windows keep to plain system colours
};

}  // namespace corvela
