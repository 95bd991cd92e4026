// A stand-in for cron's crontab program, for the scheduler's tests: the
// user's crontab lives in one file instead of cron's spool.
//   FAKE_CRONTAB_SPOOL       the crontab's file; missing: the user has none
//   FAKE_CRONTAB_FAIL_WRITE  "1": "crontab -" reads its input, then refuses it (exit 1)
//   FAKE_CRONTAB_FAIL_LIST   "1": "crontab -l" fails with another error (exit 1)
//   FAKE_CRONTAB_CALLS       file that gets one line per call: its arguments
// Like cron's, "crontab -" refuses a text without its last line end and a
// line that is neither blank, a comment, a variable nor five time fields and
// a command.

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

bool IsTimeField(const std::string& field) {
    if (field.empty()) return false;
    for (char c : field) {
        if (!((c >= '0' && c <= '9') || c == '*' || c == ',' || c == '-' || c == '/')) return false;
    }
    return true;
}

bool IsEntry(const std::string& line) {
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') return true;
    std::istringstream words(line);
    std::string field;
    // "@reboot", "@daily" and the like stand for the five fields.
    if (line[first] == '@') return static_cast<bool>(words >> field >> field);
    for (int i = 0; i < 5; ++i) {
        if (!(words >> field)) return false;
        if (!IsTimeField(field)) {
            // NAME=value lines set the environment of the entries below.
            return i == 0 && field.find('=') != std::string::npos;
        }
    }
    return static_cast<bool>(words >> field);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string spool = Env("FAKE_CRONTAB_SPOOL");
    if (const std::string calls = Env("FAKE_CRONTAB_CALLS"); !calls.empty()) {
        std::ofstream record(calls, std::ios::app);
        for (int i = 1; i < argc; ++i) record << (i > 1 ? " " : "") << argv[i];
        record << "\n";
    }
    const std::string option = argc == 2 ? argv[1] : "";
    if (spool.empty() || (option != "-l" && option != "-")) {
        std::cerr << "usage: crontab -l | crontab -\n";
        return 1;
    }
    if (option == "-l") {
        if (Env("FAKE_CRONTAB_FAIL_LIST") == "1") {
            std::cerr << "crontab: cannot read the spool\n";
            return 1;
        }
        std::ifstream file(spool, std::ios::binary);
        if (!file) {
            std::cerr << "no crontab for " << Env("USER") << "\n";
            return 1;
        }
        std::cout << file.rdbuf();
        return 0;
    }
    const std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    if (Env("FAKE_CRONTAB_FAIL_WRITE") == "1") {
        std::cerr << "crontab: the spool cannot be written\n";
        return 1;
    }
    if (!text.empty() && text.back() != '\n') {
        std::cerr << "new crontab file is missing newline before EOF, can't install.\n";
        return 1;
    }
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!IsEntry(line)) {
            std::cerr << "crontab: errors in crontab file, can't install: " << line << "\n";
            return 1;
        }
    }
    std::ofstream file(spool, std::ios::binary | std::ios::trunc);
    file << text;
    return file.good() ? 0 : 1;
}
