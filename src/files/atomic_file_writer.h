// A file written piece by piece and put in place atomically: the bytes go to a temporary
// file beside it, which replaces the file only when the writing is committed.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace korvane {

class AtomicFileWriter {
  public:
    // Creates the temporary file; ok() tells whether that worked.
    explicit AtomicFileWriter(std::filesystem::path path);
    // Without a successful commit the temporary file is removed and the old file stays whole.
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // False once anything has failed; later writes and the commit then fail too.
    bool ok() const { return fd_ >= 0 && ok_; }
    bool write(std::string_view bytes);
    // Flushes the bytes to disk and renames the temporary file over the file.
    bool commit();

  private:
    bool drain();
    void discard();

    std::filesystem::path path_;
    std::filesystem::path temporary_;
    std::string buffer_;
    int fd_ = -1;
    bool ok_ = true;
};

}  // namespace korvane
