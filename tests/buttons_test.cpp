// Button mapping: every row of the table in both modes, repeat handling, and
// the rule that nothing stays held down.
#include <gtest/gtest.h>

#include "buttons.h"
#include "fake_platform.h"
#include "foreground.h"

namespace {

XINPUT_KEYSTROKE Event(WORD code, WORD flags) {
  XINPUT_KEYSTROKE keystroke = {};
  keystroke.VirtualKey = code;
  keystroke.Flags = flags;
  keystroke.Unicode = 0x41;
  keystroke.HidCode = 0x77;
  return keystroke;
}

const WORD DOWN = XINPUT_KEYSTROKE_KEYDOWN;
const WORD UP = XINPUT_KEYSTROKE_KEYUP;
const WORD REPEAT = XINPUT_KEYSTROKE_KEYDOWN | XINPUT_KEYSTROKE_REPEAT;

// What one record does, in a form that is easy to compare and print.
struct Out {
  DWORD type;
  DWORD flags;
  DWORD data;  // mouse: mouseData; key: the virtual-key code
  WORD scan;
  bool operator==(const Out& o) const {
    return type == o.type && flags == o.flags && data == o.data && scan == o.scan;
  }
};

std::ostream& operator<<(std::ostream& os, const Out& o) {
  return os << "{type " << o.type << " flags 0x" << std::hex << o.flags << " data 0x" << o.data
            << " scan 0x" << o.scan << std::dec << "}";
}

Out MouseOut(DWORD flags, DWORD data = 0) { return {INPUT_MOUSE, flags, data, 0}; }
Out KeyOut(WORD vk, DWORD flags, WORD scan) { return {INPUT_KEYBOARD, flags, vk, scan}; }

// Every record sent so far, checked to be built from zero, as Outs.
std::vector<Out> Sent() {
  std::vector<Out> result;
  for (const INPUT& input : fake::Inputs()) {
    if (input.type == INPUT_MOUSE) {
      EXPECT_EQ(input.mi.dx, 0);
      EXPECT_EQ(input.mi.dy, 0);
      EXPECT_EQ(input.mi.time, 0u);
      EXPECT_EQ(input.mi.dwExtraInfo, 0u);
      EXPECT_EQ(input.mi.dwFlags & MOUSEEVENTF_MOVE, 0u);
      result.push_back(MouseOut(input.mi.dwFlags, input.mi.mouseData));
    } else {
      EXPECT_EQ(input.ki.time, 0u);
      EXPECT_EQ(input.ki.dwExtraInfo, 0u);
      result.push_back(KeyOut(input.ki.wVk, input.ki.dwFlags, input.ki.wScan));
    }
  }
  return result;
}

class ButtonsTest : public ::testing::Test {
 protected:
  void SetUp() override { fake::Reset(); }
  static void Drain(const std::vector<XINPUT_KEYSTROKE>& events) {
    fake::QueueKeystrokes(events);
    DrainKeystrokes(fake::Poll());
  }
};

TEST_F(ButtonsTest, EveryCodeMapsToItsOutputInBothModes) {
  const DWORD EXT = KEYEVENTF_EXTENDEDKEY, KUP = KEYEVENTF_KEYUP;
  const struct {
    WORD code;
    Out normalDown, normalUp, mediaDown, mediaUp;
  } cases[] = {
      {VK_PAD_A, MouseOut(MOUSEEVENTF_LEFTDOWN), MouseOut(MOUSEEVENTF_LEFTUP),
       MouseOut(MOUSEEVENTF_LEFTDOWN), MouseOut(MOUSEEVENTF_LEFTUP)},
      {VK_PAD_B, MouseOut(MOUSEEVENTF_RIGHTDOWN), MouseOut(MOUSEEVENTF_RIGHTUP),
       MouseOut(MOUSEEVENTF_RIGHTDOWN), MouseOut(MOUSEEVENTF_RIGHTUP)},
      {VK_PAD_X, KeyOut(VK_LWIN, 0, 0x5B), KeyOut(VK_LWIN, KUP, 0x5B), KeyOut(VK_LWIN, 0, 0x5B),
       KeyOut(VK_LWIN, KUP, 0x5B)},
      {VK_PAD_Y, KeyOut(VK_ESCAPE, 0, 1), KeyOut(VK_ESCAPE, KUP, 1), KeyOut(VK_ESCAPE, 0, 1),
       KeyOut(VK_ESCAPE, KUP, 1)},
      {VK_PAD_RSHOULDER, MouseOut(MOUSEEVENTF_XDOWN, XBUTTON2), MouseOut(MOUSEEVENTF_XUP, XBUTTON2),
       KeyOut(VK_MEDIA_NEXT_TRACK, 0, 0), KeyOut(VK_MEDIA_NEXT_TRACK, KUP, 0)},
      {VK_PAD_LSHOULDER, MouseOut(MOUSEEVENTF_XDOWN, XBUTTON1), MouseOut(MOUSEEVENTF_XUP, XBUTTON1),
       KeyOut(VK_MEDIA_PREV_TRACK, 0, 0), KeyOut(VK_MEDIA_PREV_TRACK, KUP, 0)},
      {VK_PAD_RTRIGGER, KeyOut(VK_MENU, 0, 0x38), KeyOut(VK_MENU, KUP, 0x38),
       KeyOut(VK_MENU, 0, 0x38), KeyOut(VK_MENU, KUP, 0x38)},
      {VK_PAD_DPAD_UP, KeyOut(VK_UP, EXT, 0x48), KeyOut(VK_UP, KUP | EXT, 0x48),
       KeyOut(VK_UP, EXT, 0x48), KeyOut(VK_UP, KUP | EXT, 0x48)},
      {VK_PAD_DPAD_DOWN, KeyOut(VK_DOWN, EXT, 0x50), KeyOut(VK_DOWN, KUP | EXT, 0x50),
       KeyOut(VK_DOWN, EXT, 0x50), KeyOut(VK_DOWN, KUP | EXT, 0x50)},
      {VK_PAD_DPAD_LEFT, KeyOut(VK_LEFT, EXT, 0x4B), KeyOut(VK_LEFT, KUP | EXT, 0x4B),
       KeyOut(VK_LEFT, EXT, 0x4B), KeyOut(VK_LEFT, KUP | EXT, 0x4B)},
      {VK_PAD_DPAD_RIGHT, KeyOut(VK_RIGHT, EXT, 0x4D), KeyOut(VK_RIGHT, KUP | EXT, 0x4D),
       KeyOut(VK_RIGHT, EXT, 0x4D), KeyOut(VK_RIGHT, KUP | EXT, 0x4D)},
      {VK_PAD_START, KeyOut(VK_RETURN, 0, 0x1C), KeyOut(VK_RETURN, KUP, 0x1C),
       KeyOut(VK_RETURN, 0, 0x1C), KeyOut(VK_RETURN, KUP, 0x1C)},
      {VK_PAD_BACK, KeyOut(VK_BACK, 0, 0x0E), KeyOut(VK_BACK, KUP, 0x0E), KeyOut(VK_BACK, 0, 0x0E),
       KeyOut(VK_BACK, KUP, 0x0E)},
      {VK_PAD_RTHUMB_PRESS, MouseOut(MOUSEEVENTF_MIDDLEDOWN), MouseOut(MOUSEEVENTF_MIDDLEUP),
       KeyOut(VK_MEDIA_PLAY_PAUSE, 0, 0), KeyOut(VK_MEDIA_PLAY_PAUSE, KUP, 0)},
  };
  for (const auto& c : cases) {
    for (LONG media : {0, 1}) {
      fake::Reset();
      fake::Poll().foreground.mediaMode = media;
      Drain({Event(c.code, DOWN), Event(c.code, UP)});
      const std::vector<Out> expected = media ? std::vector<Out>{c.mediaDown, c.mediaUp}
                                              : std::vector<Out>{c.normalDown, c.normalUp};
      EXPECT_EQ(Sent(), expected) << "code 0x" << std::hex << c.code << " media " << media;
    }
  }
}

TEST_F(ButtonsTest, CodesWithoutOutputSendNothingAndDoNotStopTheDrain) {
  for (WORD code : {WORD(VK_PAD_LTRIGGER), WORD(VK_PAD_LTHUMB_PRESS), WORD(0x5808), WORD(0x5820),
                    WORD(0x5830), WORD(0x57FF), WORD(0xFFFF), WORD(0)}) {
    fake::Reset();
    Drain({Event(code, DOWN), Event(code, REPEAT), Event(code, UP), Event(VK_PAD_A, DOWN)});
    EXPECT_EQ(Sent(), std::vector<Out>{MouseOut(MOUSEEVENTF_LEFTDOWN)})
        << "code 0x" << std::hex << code;
  }
}

TEST_F(ButtonsTest, RepeatsAreIgnoredByMouseButtonsAndRepeatKeys) {
  Drain({Event(VK_PAD_A, DOWN), Event(VK_PAD_A, REPEAT), Event(VK_PAD_A, REPEAT),
         Event(VK_PAD_A, UP)});
  EXPECT_EQ(Sent(),
            (std::vector<Out>{MouseOut(MOUSEEVENTF_LEFTDOWN), MouseOut(MOUSEEVENTF_LEFTUP)}));

  fake::Reset();
  Drain({Event(VK_PAD_DPAD_UP, DOWN), Event(VK_PAD_DPAD_UP, REPEAT), Event(VK_PAD_DPAD_UP, REPEAT),
         Event(VK_PAD_DPAD_UP, UP)});
  const Out down = KeyOut(VK_UP, KEYEVENTF_EXTENDEDKEY, 0x48);
  EXPECT_EQ(Sent(),
            (std::vector<Out>{down, down, down,
                              KeyOut(VK_UP, KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP, 0x48)}));

  fake::Reset();
  fake::Poll().foreground.mediaMode = 1;
  Drain({Event(VK_PAD_RSHOULDER, DOWN), Event(VK_PAD_RSHOULDER, REPEAT),
         Event(VK_PAD_RSHOULDER, UP)});
  const Out next = KeyOut(VK_MEDIA_NEXT_TRACK, 0, 0);
  EXPECT_EQ(Sent(),
            (std::vector<Out>{next, next, KeyOut(VK_MEDIA_NEXT_TRACK, KEYEVENTF_KEYUP, 0)}));
}

TEST_F(ButtonsTest, AReleaseGoesToTheOutputOfItsPressWhateverTheModeIsNow) {
  Drain({Event(VK_PAD_RSHOULDER, DOWN)});
  fake::Poll().foreground.mediaMode = 1;
  Drain({Event(VK_PAD_RSHOULDER, UP)});
  EXPECT_EQ(Sent(), (std::vector<Out>{MouseOut(MOUSEEVENTF_XDOWN, XBUTTON2),
                                      MouseOut(MOUSEEVENTF_XUP, XBUTTON2)}));

  fake::Reset();
  fake::Poll().foreground.mediaMode = 1;
  Drain({Event(VK_PAD_LSHOULDER, DOWN), Event(VK_PAD_RTHUMB_PRESS, DOWN)});
  fake::Poll().foreground.mediaMode = 0;
  Drain({Event(VK_PAD_LSHOULDER, UP), Event(VK_PAD_RTHUMB_PRESS, UP)});
  EXPECT_EQ(Sent(),
            (std::vector<Out>{KeyOut(VK_MEDIA_PREV_TRACK, 0, 0), KeyOut(VK_MEDIA_PLAY_PAUSE, 0, 0),
                              KeyOut(VK_MEDIA_PREV_TRACK, KEYEVENTF_KEYUP, 0),
                              KeyOut(VK_MEDIA_PLAY_PAUSE, KEYEVENTF_KEYUP, 0)}));
}

TEST_F(ButtonsTest, AReleaseWithoutAPressSendsNothing) {
  Drain({Event(VK_PAD_A, UP), Event(VK_PAD_X, UP), Event(VK_PAD_A, REPEAT)});
  EXPECT_TRUE(Sent().empty());
}

TEST_F(ButtonsTest, AKeyRepeatWithoutAPressIsHeldAndReleased) {
  Drain({Event(VK_PAD_Y, REPEAT)});
  SendAllReleases(fake::Poll());
  EXPECT_EQ(Sent(),
            (std::vector<Out>{KeyOut(VK_ESCAPE, 0, 1), KeyOut(VK_ESCAPE, KEYEVENTF_KEYUP, 1)}));
}

TEST_F(ButtonsTest, APressInTheOtherModeLetsGoOfTheOldOutputFirst) {
  Drain({Event(VK_PAD_RSHOULDER, DOWN)});
  fake::Poll().foreground.mediaMode = 1;
  Drain({Event(VK_PAD_RSHOULDER, DOWN), Event(VK_PAD_RSHOULDER, UP)});
  EXPECT_EQ(Sent(), (std::vector<Out>{MouseOut(MOUSEEVENTF_XDOWN, XBUTTON2),
                                      MouseOut(MOUSEEVENTF_XUP, XBUTTON2),
                                      KeyOut(VK_MEDIA_NEXT_TRACK, 0, 0),
                                      KeyOut(VK_MEDIA_NEXT_TRACK, KEYEVENTF_KEYUP, 0)}));
}

// A press the system refuses is lost: nothing is held, so neither its release
// nor the release of everything sends anything. A refused repeat of a key
// the system holds leaves it held.
TEST_F(ButtonsTest, ARefusedPressHoldsNothing) {
  const auto all = [](const INPUT&) { return true; };
  const Out lwin = KeyOut(VK_LWIN, 0, 0x5B), lwinUp = KeyOut(VK_LWIN, KEYEVENTF_KEYUP, 0x5B);
  const struct {
    const char* name;
    WORD code;
    WORD refusedFlags;  // the event whose record is refused
    std::vector<Out> sent;
  } cases[] = {
      {"mouse button", VK_PAD_A, DOWN, {MouseOut(MOUSEEVENTF_LEFTDOWN)}},
      {"key", VK_PAD_X, DOWN, {lwin}},
      {"key repeat", VK_PAD_X, REPEAT, {lwin, lwin, lwinUp}},
  };
  for (const auto& c : cases) {
    fake::Reset();
    if (c.refusedFlags == REPEAT) Drain({Event(c.code, DOWN)});
    fake::SetRefusal(fake::RefuseNext(1, all));
    Drain({Event(c.code, c.refusedFlags), Event(c.code, UP)});
    SendAllReleases(fake::Poll());
    EXPECT_EQ(Sent(), c.sent) << c.name;
  }
}

TEST_F(ButtonsTest, SendAllReleasesReleasesEachHeldOutputOnce) {
  // The right stick click is the last code of the table: a table of held
  // outputs one short would leave the middle button down.
  Drain({Event(VK_PAD_A, DOWN), Event(VK_PAD_DPAD_LEFT, DOWN), Event(VK_PAD_LSHOULDER, DOWN),
         Event(VK_PAD_B, DOWN), Event(VK_PAD_B, UP), Event(VK_PAD_RTHUMB_PRESS, DOWN)});
  fake::ClearCalls();
  SendAllReleases(fake::Poll());
  SendAllReleases(fake::Poll());
  EXPECT_EQ(Sent(), (std::vector<Out>{
                        MouseOut(MOUSEEVENTF_LEFTUP),
                        MouseOut(MOUSEEVENTF_XUP, XBUTTON1),
                        KeyOut(VK_LEFT, KEYEVENTF_KEYUP | KEYEVENTF_EXTENDEDKEY, 0x4B),
                        MouseOut(MOUSEEVENTF_MIDDLEUP),
                    }));
  // The controller's own late release then finds nothing held.
  fake::ClearCalls();
  Drain({Event(VK_PAD_A, UP), Event(VK_PAD_RTHUMB_PRESS, UP)});
  EXPECT_TRUE(Sent().empty());
}

TEST_F(ButtonsTest, DrainStopsAtTheFirstFailureAndSendsEachEventAsFetched) {
  Drain({});
  EXPECT_EQ(fake::CallsOf(fake::CallKind::GetKeystroke).size(), 1u);

  fake::Reset();
  Drain({Event(VK_PAD_RSHOULDER, DOWN), Event(VK_PAD_Y, DOWN)});
  const auto& calls = fake::Calls();
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0].kind, fake::CallKind::GetKeystroke);
  EXPECT_EQ(calls[1].kind, fake::CallKind::SendInput);
  EXPECT_EQ(calls[1].size, int(sizeof(INPUT)));
  EXPECT_EQ(calls[1].count, 1u);
  EXPECT_EQ(calls[2].kind, fake::CallKind::GetKeystroke);
  EXPECT_EQ(calls[3].kind, fake::CallKind::SendInput);
  EXPECT_EQ(calls[4].value, DWORD(ERROR_EMPTY));

  fake::Reset();
  fake::SetConnected(false);
  Drain({Event(VK_PAD_A, DOWN)});
  EXPECT_TRUE(Sent().empty());
}

TEST(InputRecord, HasThePlatformLayout) {
  EXPECT_EQ(sizeof(INPUT), sizeof(void*) == 4 ? 28u : 40u);
  EXPECT_EQ(sizeof(GUITHREADINFO), sizeof(void*) == 4 ? 48u : 72u);
  EXPECT_EQ(sizeof(XINPUT_STATE), 16u);
  EXPECT_EQ(sizeof(XINPUT_KEYSTROKE), 8u);
}

}  // namespace
