// journal: the bytes of a results file's journal as a run leaves it when it
// is killed during its writes, built here from the layout the program
// documents (src/report/journal.h), so that the unit and the end-to-end
// tests can lay one down and see it put back. Written out rather than taken
// from the program, so that a change to the layout fails the tests.
#pragma once

#include <cstdint>
#include <string>

namespace journal {

// The identity of the file a journal belongs to, as
// GetFileInformationByHandle gives it. The program itself writes zeros in
// the place of the volume's serial number and reads only the index; older
// versions wrote the serial number there, as these journals do when given
// one.
struct Identity {
  std::uint32_t volumeSerialNumber = 0;
  std::uint32_t fileIndexHigh = 0;
  std::uint32_t fileIndexLow = 0;
};

inline constexpr char suffix[] = "-journal";  // behind the results file's name
inline constexpr char magic[] = "Zarvik journal\r\n";

inline void putLittleEndian(std::string& bytes, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFFu);
}

// 64-bit FNV-1a.
inline std::uint64_t fnv1a(const std::string& text) {
  std::uint64_t hash = 0xCBF29CE484222325u;
  for (char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001B3u;
  }
  return hash;
}

// A complete journal of the file `file` that held `content` and was last
// written at `lastWriteTime` (a FILETIME; 0, the earliest, when a test
// plants a journal before the file): the magic, the identity and that
// time, the content, its length, then the FNV-1a hash of all that comes
// before, numbers little-endian. `file` is any record with the three fields
// of Identity. `recordedLength`, when given, is recorded in the place of the
// content's length (a journal crafted to pass the hash alone).
template <typename FileIdentity = Identity>
std::string complete(const FileIdentity& file, const std::string& content,
                     std::uint64_t lastWriteTime = 0, std::uint64_t recordedLength = ~0ull) {
  std::string bytes = magic;
  putLittleEndian(bytes, file.volumeSerialNumber, 4);
  putLittleEndian(bytes, file.fileIndexHigh, 4);
  putLittleEndian(bytes, file.fileIndexLow, 4);
  putLittleEndian(bytes, lastWriteTime, 8);
  bytes += content;
  putLittleEndian(bytes, recordedLength == ~0ull ? content.size() : recordedLength, 8);
  putLittleEndian(bytes, fnv1a(bytes), 8);
  return bytes;
}

}  // namespace journal
