// A Windows-key or Alt release that goes out late (held back while a window
// of higher rights was in front, or refused) follows the mask key's press and
// release, so that Windows takes it for no lone tap; every other release, and
// one sent in the cycle of its event, goes out alone. Judged by the records
// in order and by what Windows holds at the end.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "buttons.h"
#include "fake_platform.h"
#include "poll_loop.h"
#include "poll_script.h"

namespace {

using fake::CallKind;
using fake::Frame;
using namespace pollscript;

// A button or key record as Windows was offered it.
struct Record {
  DWORD output;
  bool up;
  bool inserted;
  bool operator==(const Record& other) const {
    return output == other.output && up == other.up && inserted == other.inserted;
  }
};

std::string Show(const std::vector<Record>& records) {
  std::ostringstream text;
  for (const Record& r : records) {
    text << std::hex << "0x" << r.output << (r.up ? " up" : " down")
         << (r.inserted ? "" : " refused") << ", ";
  }
  return text.str();
}

std::vector<Record> Records() {
  std::vector<Record> records;
  for (const fake::Call& call : fake::CallsOf(CallKind::SendInput)) {
    Record r = {0, false, call.result == 1};
    r.output = fake::ButtonOutput(call.input, &r.up);
    if (r.output != 0) records.push_back(r);
  }
  return records;
}

// Refuses the button and key records whose places (from 0) are listed.
fake::Refusal RefuseAt(std::set<int> places) {
  return [places, place = 0](const INPUT& input) mutable {
    bool up = false;
    if (fake::ButtonOutput(input, &up) == 0) return false;
    return places.count(place++) != 0;
  };
}

struct Control {
  const char* name;
  WORD code;
  bool masked;
};
const Control CONTROLS[] = {
    {"Windows key", VK_PAD_X, true},  {"Alt", VK_PAD_RTRIGGER, true},
    {"Escape", VK_PAD_Y, false},      {"up arrow", VK_PAD_DPAD_UP, false},
    {"left button", VK_PAD_A, false},
};

// The key that nothing uses, by its number: not 0xE7 (VK_PACKET, which
// carries characters) nor 0x07 (it opens the Game Bar).
const Record MASK_DOWN = {0xE8, false, true};
const Record MASK_UP = {0xE8, true, true};

class MaskKeyTest : public ::testing::Test {
 protected:
  void SetUp() override { SetUpDesktop(1000, OTHER_PROGRAM); }
};

// The control goes down with read 0; how its release goes out.
TEST_F(MaskKeyTest, OnlyALateWindowsKeyOrAltReleaseFollowsTheMaskKey) {
  enum class Way {
    InItsCycle,
    AsMappingStops,
    Refused,
    HeldBack,
    HeldBackTillTheStop,
    RefusedAsMappingStops
  };
  const struct {
    const char* name;
    Way way;
    bool late;
    bool refusedFirst;
  } ways[] = {
      {"let go of in its cycle", Way::InItsCycle, false, false},
      {"let go of as mapping stops", Way::AsMappingStops, false, false},
      {"refused, then sent again", Way::Refused, true, true},
      {"held back while a window of higher rights is in front", Way::HeldBack, true, false},
      {"held back, then sent by the stop", Way::HeldBackTillTheStop, true, false},
      {"refused as mapping stops, then sent again", Way::RefusedAsMappingStops, true, true},
  };
  for (const Control& control : CONTROLS) {
    for (const auto& way : ways) {
      SetUpDesktop(1000, OTHER_PROGRAM);
      const std::string name = std::string(control.name) + ", " + way.name;
      std::vector<Frame> frames(8);
      frames[0].keystrokes = {Event(control.code, XINPUT_KEYSTROKE_KEYDOWN)};
      const XINPUT_KEYSTROKE release = Event(control.code, XINPUT_KEYSTROKE_KEYUP);
      if (way.refusedFirst) fake::SetRefusal(RefuseAt({1}));
      switch (way.way) {
        case Way::InItsCycle:
        case Way::Refused:
          frames[1].keystrokes = {release};
          break;
        case Way::AsMappingStops:
        case Way::RefusedAsMappingStops:
          frames[1].onRead = [] { g_disabled = 1; };
          break;
        case Way::HeldBack:
        case Way::HeldBackTillTheStop:
          frames[1].keystrokes = {release};
          frames[1].onRead = [] { fake::SetFocus(BLOCKING); };
          frames[3].onRead = [stops = way.way == Way::HeldBackTillTheStop] {
            fake::SetFocus(OTHER_PROGRAM);
            if (stops) g_stopRequested = 1;
          };
          break;
      }
      fake::PlayFrames(frames);
      fake::RunPollThread();

      const std::vector<Record> records = Records();
      ASSERT_FALSE(records.empty()) << name;
      const DWORD output = records[0].output;
      std::vector<Record> expected = {{output, false, true}};
      if (way.refusedFirst) expected.push_back({output, true, false});
      if (way.late && control.masked) {
        expected.push_back(MASK_DOWN);
        expected.push_back(MASK_UP);
      }
      expected.push_back({output, true, true});
      EXPECT_EQ(records, expected)
          << name << "\n  expected: " << Show(expected) << "\n  got:      " << Show(records);
      EXPECT_TRUE(fake::Holding().empty()) << name;
    }
  }
}

// The system refuses the mask key's records too (the lock screen coming in
// front between two of them): a refused press holds the release back to the
// next try, and a refused release of the mask key is sent again the next
// cycle, the key's own release going out with the mask key still down, but
// waiting from then on until the mask key is up. Nothing stays held down.
// The key's first release is record 1, refused.
TEST_F(MaskKeyTest, TheMaskKeysOwnRecordsRefused) {
  const Record D = MASK_DOWN, U = MASK_UP;
  const Record D_REFUSED = {MASK_KEY, false, false}, U_REFUSED = {MASK_KEY, true, false};
  const struct {
    const char* name;
    std::set<int> refused;
    // The records after the key's refused release: 'D' and 'U' the mask
    // key's press and release taken, 'd' and 'u' refused; 0 the key's
    // release taken, 1 refused.
    std::vector<int> after;
  } rows[] = {
      {"its press refused", {1, 2}, {'d', 'D', 'U', 0}},
      {"its release refused", {1, 3}, {'D', 'u', 0, 'U'}},
      {"its release and the key's refused", {1, 3, 4}, {'D', 'u', 1, 'U', 'D', 'U', 0}},
      {"its release refused twice, and the key's once",
       {1, 3, 4, 5},
       {'D', 'u', 1, 'u', 'U', 'D', 'U', 0}},
  };
  for (const Control& control : CONTROLS) {
    if (!control.masked) continue;
    for (const auto& row : rows) {
      SetUpDesktop(1000, OTHER_PROGRAM);
      const std::string name = std::string(control.name) + ", " + row.name;
      fake::SetRefusal(RefuseAt(row.refused));
      std::vector<Frame> frames(6);
      frames[0].keystrokes = {Event(control.code, XINPUT_KEYSTROKE_KEYDOWN)};
      frames[1].keystrokes = {Event(control.code, XINPUT_KEYSTROKE_KEYUP)};
      fake::PlayFrames(frames);
      fake::RunPollThread();

      const std::vector<Record> records = Records();
      ASSERT_FALSE(records.empty()) << name;
      const DWORD output = records[0].output;
      std::vector<Record> expected = {{output, false, true}, {output, true, false}};
      for (int step : row.after) {
        switch (step) {
          case 'd':
            expected.push_back(D_REFUSED);
            break;
          case 'D':
            expected.push_back(D);
            break;
          case 'u':
            expected.push_back(U_REFUSED);
            break;
          case 'U':
            expected.push_back(U);
            break;
          default:
            expected.push_back({output, true, step == 0});
            break;
        }
      }
      EXPECT_EQ(records, expected)
          << name << "\n  expected: " << Show(expected) << "\n  got:      " << Show(records);
      EXPECT_TRUE(fake::Holding().empty()) << name;
    }
  }
}

// The mask key still down from the Windows key's try (its release refused),
// Alt goes down: for Alt's late release that mask key came too early, so the
// release waits until it is up and then has a mask key of its own.
TEST_F(MaskKeyTest, AMaskKeyDownFromBeforeTheKeysPressDoesNotCount) {
  fake::SetRefusal(RefuseAt({1, 3, 6, 7, 8}));
  std::vector<Frame> frames(8);
  frames[0].keystrokes = {Event(VK_PAD_X, XINPUT_KEYSTROKE_KEYDOWN)};
  frames[1].keystrokes = {Event(VK_PAD_X, XINPUT_KEYSTROKE_KEYUP)};
  frames[2].keystrokes = {Event(VK_PAD_RTRIGGER, XINPUT_KEYSTROKE_KEYDOWN)};
  frames[3].keystrokes = {Event(VK_PAD_RTRIGGER, XINPUT_KEYSTROKE_KEYUP)};
  fake::PlayFrames(frames);
  fake::RunPollThread();
  const Record U_REFUSED = {MASK_KEY, true, false};
  const std::vector<Record> expected = {
      {VK_LWIN, false, true},
      {VK_LWIN, true, false},  // reads 0 and 1
      MASK_DOWN,
      U_REFUSED,
      {VK_LWIN, true, true},
      {VK_MENU, false, true},  // read 2
      U_REFUSED,
      {VK_MENU, true, false},  // read 3
      U_REFUSED,               // read 4: Alt waits
      MASK_UP,
      MASK_DOWN,
      MASK_UP,
      {VK_MENU, true, true},  // read 5
  };
  EXPECT_EQ(Records(), expected) << "\n  expected: " << Show(expected)
                                 << "\n  got:      " << Show(Records());
  EXPECT_TRUE(fake::Holding().empty());
}

// Both held back together, with A (the first control) held all along: each
// release has the mask key before it, and A's release goes to A.
TEST_F(MaskKeyTest, WindowsKeyAndAltHeldBackTogether) {
  std::vector<Frame> frames(6);
  frames[0].keystrokes = {Event(VK_PAD_A, XINPUT_KEYSTROKE_KEYDOWN),
                          Event(VK_PAD_X, XINPUT_KEYSTROKE_KEYDOWN),
                          Event(VK_PAD_RTRIGGER, XINPUT_KEYSTROKE_KEYDOWN)};
  frames[1].keystrokes = {Event(VK_PAD_X, XINPUT_KEYSTROKE_KEYUP),
                          Event(VK_PAD_RTRIGGER, XINPUT_KEYSTROKE_KEYUP)};
  frames[1].onRead = [] { fake::SetFocus(BLOCKING); };
  frames[3].onRead = [] { fake::SetFocus(OTHER_PROGRAM); };
  frames[4].keystrokes = {Event(VK_PAD_A, XINPUT_KEYSTROKE_KEYUP)};
  fake::PlayFrames(frames);
  fake::RunPollThread();
  const DWORD LEFT = 0x10000 | MOUSEEVENTF_LEFTDOWN;  // fake::ButtonOutput's name for it
  const std::vector<Record> expected = {{LEFT, false, true},
                                        {VK_LWIN, false, true},
                                        {VK_MENU, false, true},
                                        MASK_DOWN,
                                        MASK_UP,
                                        {VK_LWIN, true, true},
                                        MASK_DOWN,
                                        MASK_UP,
                                        {VK_MENU, true, true},
                                        {LEFT, true, true}};
  EXPECT_EQ(Records(), expected) << "\n  expected: " << Show(expected)
                                 << "\n  got:      " << Show(Records());
  EXPECT_TRUE(fake::Holding().empty());
}

}  // namespace
