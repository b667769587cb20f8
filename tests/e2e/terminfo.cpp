#include "terminfo.h"

#include <fcntl.h>
#include <map>
#include <unistd.h>

// term.h names every capability as a macro; it stays inside this file.
#include <curses.h>
#include <term.h>

namespace {

// One loaded entry per type, kept for the whole test program.
TERMINAL* entryFor(const std::string& term) {
    static std::map<std::string, TERMINAL*> loaded;
    if (const auto found = loaded.find(term); found != loaded.end()) {
        set_curterm(found->second);
        return found->second;
    }
    // setupterm only asks the descriptor for its size; no terminal is touched.
    const int nowhere = open("/dev/null", O_RDWR | O_CLOEXEC);
    int error = 0;
    const int result = setupterm(term.c_str(), nowhere, &error);
    if (nowhere >= 0) close(nowhere);
    TERMINAL* entry = result == OK ? cur_term : nullptr;
    loaded[term] = entry;
    return entry;
}

} // namespace

std::string terminfoString(const std::string& term, const std::string& name) {
    if (entryFor(term) == nullptr) return "";
    const char* text = tigetstr(name.c_str());
    if (text == nullptr || text == reinterpret_cast<const char*>(-1)) return "";
    return text;
}
