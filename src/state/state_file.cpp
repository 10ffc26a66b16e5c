#include "state/state_file.h"

#include "common/atomic_file.h"
#include "platform/local_date.h"

namespace tarvelo {

void write_state_text(const std::filesystem::path& path, std::string_view text) {
    std::string native;
    native.reserve(text.size());
    for (char c : text) {
        if (c == '\n')
            native += platform::TEXT_LINE_END;
        else
            native.push_back(c);
    }
    create_parent_folders(path);
    write_file_atomically(path, native);
}

}  // namespace tarvelo
