// A temporary folder for one test, removed with everything in it at the end.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace fw::test {

class TempTree {
 public:
  TempTree();
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::filesystem::path& Root() const { return root_; }
  // The root as the program's text, with or without a trailing delimiter.
  std::u16string RootText(bool trailingDelimiter = false) const;
  std::filesystem::path Path(std::string_view rel) const;

  void Write(std::string_view rel, std::string_view content = {}) const;  // creates or replaces
  void Append(std::string_view rel, std::string_view content) const;
  void MakeDir(std::string_view rel) const;  // with missing parents
  void Rename(std::string_view from, std::string_view to) const;
  void Remove(std::string_view rel) const;       // a file, or a folder with its contents
  std::string Read(std::string_view rel) const;  // empty when it does not exist
  // Reads the file until it holds `expected` (its writer may still be at work), at most
  // timeoutMs; returns what it held last.
  std::string ReadWhenItHolds(std::string_view rel, const std::string& expected,
                              int timeoutMs = 10000) const;
  bool Exists(std::string_view rel) const;

 private:
  std::filesystem::path root_;
};

// Relative names as the engine reports them: "/" between folders on Linux, "\" on Windows.
std::u16string Rel(std::string_view slashPath);

}  // namespace fw::test
