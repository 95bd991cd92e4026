/*
 * Starts the child with three pipes as its descriptors 0, 1 and 2, feeds it the input, gathers
 * both outputs in one poll loop and then reaps it. The parent closes its copies of the child's
 * pipe ends before reading, because end of file comes only once no writer is left. It waits for
 * the exit after reading, since a child can block on a full output pipe and would then not end.
 */
#pragma once

// Runs a program with an argument vector (no shell) and collects its exit
// code, standard output and standard error. For tests that cross-check with
// command-line tools or need a fresh process.

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace testutil {

struct ProgramResult {
    int exitCode = -1;  // -1 when the program could not be started or was killed
    std::string out;
    std::string err;
};

// `environment` entries ("NAME=value") are added to ours; a bare "NAME"
// removes that variable.
inline ProgramResult RunProgram(const std::vector<std::string>& arguments,
                                const std::vector<std::string>& environment = {}, const std::string& input = {}) {
    ProgramResult result;
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        bool replaced = false;
        for (const std::string& change : environment) {
            // A bare "NAME" has no "=", so substr keeps it whole. Comparing with "NAME=" keeps
            // longer names apart: changing PATH leaves PATHEXT alone.
            const std::string name = change.substr(0, change.find('='));
            if (text.compare(0, name.size() + 1, name + "=") == 0) replaced = true;
        }
        if (!replaced) env.push_back(text);
    }
    for (const std::string& change : environment) {
        if (change.find('=') != std::string::npos) env.push_back(change);
    }
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // These pointers refer into the strings of env, so env must stay unchanged until the spawn.
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);

    int in[2], out[2], err[2];
    // Close-on-exec keeps the original pipe ends out of the child; otherwise it would hold the
    // write end of its own input and see no end of file. The copies made by adddup2 lack the flag
    // and survive.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    pid_t pid = -1;
    // argv[0] is used as a path; PATH is not searched.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (spawned == 0 && !input.empty()) (void)!write(in[1], input.data(), input.size());
    close(in[1]);
    pollfd entries[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        if (poll(entries, 2, 60000) <= 0) break;
        for (int i = 0; i < 2; ++i) {
            if (entries[i].fd < 0 || entries[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = read(entries[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(entries[i].fd);
                // poll skips negative descriptors, so the other stream can go on alone.
                entries[i].fd = -1;
                --open;
            } else {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
            }
        }
    }
    for (pollfd& entry : entries) {
        if (entry.fd >= 0) close(entry.fd);
    }
    if (spawned != 0) return result;
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    return result;
}

}  // namespace testutil
