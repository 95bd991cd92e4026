// Stands in for maildelivery in the dispatcher tests. Driven by variables
// that only the tests set:
//   FAKE_MAIL_RECORD  file that receives "argc=<n>\n" and the standard input
//   FAKE_MAIL_COPY    file that receives a copy of the job's attachment
//   FAKE_MAIL_EXIT    exit code, or "KILL" to die by SIGKILL
//   FAKE_MAIL_NO_STDIN  "1": end without reading the standard input
//   FAKE_MAIL_STDERR  text written to standard error before anything else
//   FAKE_MAIL_STDERR_BYTES  that many more bytes ('e') written to standard error

#include "report/MailJob.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

int main(int argc, char**) {
    if (const char* text = std::getenv("FAKE_MAIL_STDERR")) std::cerr << text;
    if (const char* count = std::getenv("FAKE_MAIL_STDERR_BYTES")) std::cerr << std::string(std::atol(count), 'e');
    std::cerr.flush();
    const char* exitText = std::getenv("FAKE_MAIL_EXIT");
    const std::string exitCode = exitText != nullptr ? exitText : "0";
    const char* noStdin = std::getenv("FAKE_MAIL_NO_STDIN");
    if (noStdin != nullptr && std::string(noStdin) == "1") return std::atoi(exitCode.c_str());

    std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    if (const char* record = std::getenv("FAKE_MAIL_RECORD")) {
        std::ofstream out(record, std::ios::binary);
        out << "argc=" << argc << "\n" << input;
    }
    if (const char* copy = std::getenv("FAKE_MAIL_COPY")) {
        MailJob job;
        std::string reason;
        std::ofstream out(copy, std::ios::binary);
        if (ParseMailJob(input, job, reason)) {
            std::ifstream in(job.attachment, std::ios::binary);
            out << in.rdbuf();
        }
    }
    if (exitCode == "KILL") raise(SIGKILL);
    return std::atoi(exitCode.c_str());
}
