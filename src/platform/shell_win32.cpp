/*
 * Windows versions of the shell.h functions, each built on one ShellExecuteW or ShellExecuteExW
 * call with the char16_t text viewed as wchar_t through W. ShellExecuteW reports success with a
 * value greater than 32, which is why the functions that return a result compare against 32. Only
 * the overload that takes a TProcess initialises COM and asks for the process handle.
 */
#include <windows.h>
// after windows.h, which it needs
#include <objbase.h>
#include <shellapi.h>

#include "platform/shell.h"

namespace fw {
namespace {
const wchar_t* W(const std::u16string& s) {
  return reinterpret_cast<const wchar_t*>(s.c_str());
}
}  // namespace

bool ShellOpenWithParameter(const std::u16string& file, const std::u16string& parameter) {
  // The quotes make a changed path that contains spaces arrive at the program as one argument.
  const std::u16string quoted = u"\"" + parameter + u"\"";
  const auto result = reinterpret_cast<INT_PTR>(
      ::ShellExecuteW(nullptr, L"open", W(file), W(quoted), nullptr, SW_SHOWNORMAL));
  return result > 32;
}

bool ShellOpenWithParameter(const std::u16string& file, const std::u16string& parameter,
                            TProcess& started) {
  // Called from a thread of its own (foldwatch-cli's held actions): the shell wants COM there.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const std::u16string quoted = u"\"" + parameter + u"\"";
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // NOCLOSEPROCESS fills hProcess, and NOASYNC makes the call finish its work before COM is
  // uninitialised on this thread.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
  info.lpVerb = L"open";
  info.lpFile = W(file);
  info.lpParameters = W(quoted);
  info.nShow = SW_SHOWNORMAL;
  const bool ok = ::ShellExecuteExW(&info) != FALSE;
  if (SUCCEEDED(com)) ::CoUninitialize();
  // hProcess may be null when no new process was started, and the handle then belongs to the
  // TProcess.
  if (ok) started = TProcess::Adopt(reinterpret_cast<std::intptr_t>(info.hProcess));
  return ok;
}

bool ShellStartProgram(const std::u16string& file) {
  const auto result = reinterpret_cast<INT_PTR>(
      ::ShellExecuteW(nullptr, L"open", W(file), nullptr, nullptr, SW_SHOWNORMAL));
  return result > 32;
}

void ShellExploreFolder(const std::u16string& folder, const std::u16string&) {
  ::ShellExecuteW(nullptr, L"explore", W(folder), nullptr, nullptr, SW_SHOWNORMAL);
}

bool ShellOpenWebPage(const std::u16string& address) {
  const auto result = reinterpret_cast<INT_PTR>(
      ::ShellExecuteW(::GetDesktopWindow(), L"open", W(address), nullptr, nullptr, SW_HIDE));
  return result > 32;
}

bool ShellOpenTextFile(const std::u16string& path) {
  const std::u16string quoted = u"\"" + path + u"\"";
  const auto result = reinterpret_cast<INT_PTR>(
      ::ShellExecuteW(nullptr, nullptr, L"notepad.exe", W(quoted), nullptr, SW_SHOWNORMAL));
  return result > 32;
}

}  // namespace fw
