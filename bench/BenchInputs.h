// The benchmark's inputs: generated audit-like, deeply nested and
// attribute-heavy documents, and the largest XML files the system carries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zr::bench {

struct Input {
  std::string name;
  std::string path;   // the file it was read from
  std::string bytes;  // UTF-8
};

// Writes the synthetic inputs into `folder`; `scale` 1 gives the full sizes
// (1 MB and 50 MB audit documents), smaller ones a quick smoke set.
bool GenerateInputs(const std::string& folder, double scale);

// The generated inputs of `folder` and the largest XML files under
// /usr/share (up to `systemFiles` of them), names and paths only.
std::vector<Input> FindInputs(const std::string& folder, int systemFiles);

// The audit-like document of `elements` field elements, as the writer of
// the module lays them out (declaration, CR LF, no indentation).
std::string AuditDocument(std::size_t bytes);

// Value texts the build and transcoding rows use.
std::string AsciiHeavyText(std::size_t bytes);
std::string CjkHeavyText(std::size_t bytes);

bool ReadFile(const std::string& path, std::string& bytes);

}  // namespace zr::bench
