#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelo::fuzz {

// A fresh folder per process under the system temp folder, removed at exit.
const std::filesystem::path& scratch_folder();

// Writes the bytes to `name` inside the scratch folder (replacing it) and returns the path.
std::filesystem::path write_scratch_file(std::string_view name, std::string_view bytes);

// Splits the input at every "\n--next--\n"; the fixtures are joined the same way.
std::vector<std::string> split_parts(std::string_view input);

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// An HTTP server on 127.0.0.1 that answers every GET with the next queued body (status 200,
// the given content type) and with 404 once the queue is empty.
class ReplyServer {
  public:
    ReplyServer();
    ~ReplyServer();
    ReplyServer(const ReplyServer&) = delete;
    ReplyServer& operator=(const ReplyServer&) = delete;

    void queue(std::vector<std::string> bodies, std::string content_type = "application/json");
    std::string base_url() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tarvelo::fuzz
