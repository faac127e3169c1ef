// The definitions behind faults_fixture.h: the injector's log parsed, and
// the requests the probe makes of the shell itself.
#include "faults_fixture.h"

namespace faults_e2e {

std::wstring g_dir;
const Texts* g_texts = nullptr;
std::string g_run = "all";

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  std::string field;
  while (std::getline(in, field, '\t')) fields.push_back(field);
  // std::getline yields nothing after a final tab, so the empty last field is added here: "a\tb\t"
  // gives "a", "b" and "". Without it the field counts that ReadLog tests would be one short.
  if (!line.empty() && line.back() == '\t') fields.push_back("");
  return fields;
}

// Reads the whole log again on each call; a file that cannot be opened gives an empty list.
// Numeric fields must start with a number, as std::stoul and std::stoi throw otherwise.
std::vector<Request> ReadLog(const std::wstring& path) {
  std::vector<Request> requests;
  // Binary mode leaves a carriage return in the line, where it would become part of the last
  // field, so the log's lines must end in a bare line feed.
  std::ifstream in(path.c_str(), std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    const std::vector<std::string> f = Split(line);
    if (f.size() < 3) continue;
    Request r;
    r.tick = std::stoul(f[0]);
    r.pid = std::stoul(f[1]);
    r.op = f[2];
    r.args.assign(f.begin() + 3, f.end());
    // Items start at field 9, so a menu line of exactly nine fields has none.
    if (r.op == "MENU" && f.size() >= 9) {
      r.menuFlags = std::stoul(f[3], nullptr, 16);
      r.x = std::stoi(f[4]);
      r.y = std::stoi(f[5]);
      r.hwnd = std::stoull(f[6], nullptr, 16);
      r.ownerInFront = f[7] == "1";
      r.excluded = f[8] == "1";
      r.items.assign(f.begin() + 9, f.end());
    }
    if (r.op == "THREAD" && f.size() == 6) {
      r.threadStack = std::stoul(f[4]);
      r.threadFlags = std::stoul(f[5]);
    }
    if (r.op == "POST" && f.size() == 5) {
      r.hwnd = std::stoull(f[3], nullptr, 16);
      r.message = std::stoul(f[4]);
    }
    // The operation is tested as well as the count, because a menu with eight items also has 9 + 8
    // = 17 fields.
    if (r.op != "MENU" && f.size() == 17) {
      r.hwnd = std::stoull(f[3], nullptr, 16);
      r.id = std::stoul(f[4]);
      r.size = std::stoul(f[5]);
      r.flags = std::stoul(f[6], nullptr, 16);
      r.callback = std::stoul(f[7], nullptr, 16);
      r.icon = f[8];
      r.tip = f[9];
      r.info = f[10];
      r.title = f[11];
      r.infoFlags = std::stoul(f[12], nullptr, 16);
      r.timeout = std::stoul(f[13]);
      r.ok = f[14] == "1";
      r.error = std::stoul(f[15]);
      r.iconSize = std::stoi(f[16]);
    }
    // A line that matches none of the layouts is still kept, with its fields in args only.
    requests.push_back(r);
  }
  return requests;
}

std::vector<std::string> Operations(const std::vector<Request>& log) {
  std::vector<std::string> ops;
  for (const Request& r : log) ops.push_back(r.op);
  return ops;
}

std::string Narrow(const std::wstring& text) {
  // With length -1 the count includes the terminator: "abc" gives 4, hence a string of 3. Empty
  // text gives 1 and a failure 0, and both return an empty string.
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(bytes > 0 ? bytes - 1 : 0, '\0');
  if (bytes > 1)
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], bytes, nullptr, nullptr);
  return out;
}

// Gives a window handle the type of Request::hwnd, so that the two compare directly.
unsigned long long Handle(HWND window) {
  return static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(window));
}

bool AnyProgramWindowVisible() {
  for (HWND window : ProgramWindows()) {
    if (IsWindowVisible(window)) return true;
  }
  return false;
}

BOOL AskShellAboutIcon(DWORD operation, HWND window) {
  // uFlags stays zero, so a modify marks no field as valid and leaves the icon as it was; window
  // and id alone select it.
  NOTIFYICONDATAW record = {};
  record.cbSize = sizeof(record);
  record.hWnd = window;
  record.uID = TRAY_ICON_ID;
  return Shell_NotifyIconW(operation, &record);
}

bool IconInShell(HWND window) { return AskShellAboutIcon(NIM_MODIFY, window) != FALSE; }

void ShellForgetsIcon(HWND window) { AskShellAboutIcon(NIM_DELETE, window); }

void Send(HWND window, UINT message, WPARAM wParam) {
  // A failed expectation does not end the test, so the caller carries on after an unanswered
  // message.
  EXPECT_TRUE(Answered(window, message, wParam))
      << "message 0x" << std::hex << message << " was not handled within 5 s";
}

std::vector<std::vector<std::string>> LinesOf(const std::wstring& path, const std::string& tag) {
  std::vector<std::vector<std::string>> lines;
  std::ifstream in(path.c_str(), std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    // Splits on any run of whitespace, so unlike in Split empty fields vanish and a carriage
    // return is dropped.
    std::stringstream words(line);
    std::string word;
    while (words >> word) fields.push_back(word);
    // The tag must equal the whole first word and stays in the result, so the values start at
    // index 1.
    if (!fields.empty() && fields[0] == tag) lines.push_back(fields);
  }
  return lines;
}

}  // namespace faults_e2e
