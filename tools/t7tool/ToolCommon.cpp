/*
 * Turns a file into a parsed object, and a status or an object into text, for the t7tool commands.
 * A path becomes bytes, the bytes a type and a tag map, and these an object whose references are
 * bound last. Failures travel back as a status, which the caller can pass to T7ToolRefused for the
 * printed line and exit code 2.
 */
#include "ToolCommon.h"

#include "transobj7/ruleobj7.h"

#include <cstdio>
#include <memory>

int T7ToolRefused(const CStatus& status) {
    std::string messages;
    // Joins the messages from newest to oldest: a newest "A" over an older "B" prints as "A: B".
    for (const CStatusEntry* entry = status.Newest(); entry != nullptr; entry = entry->next) {
        if (entry->message == nullptr) continue;
        if (!messages.empty()) messages += ": ";
        messages += entry->message->CStr();
    }
    if (messages.empty()) messages = status.Text().CStr();
    std::printf("code %d: %s\n", status.Code(), messages.c_str());
    return 2;
}

bool T7ToolReadFile(const char* path, std::string& text) {
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return false;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    // fread returns 0 at the end of the file and on an error alike, so the stream is asked before
    // it is closed.
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

CStatus T7ToolLoadObject(const char* path, CT7Obj*& object, std::string* bytes) {
    // Cleared first, so that a caller may take ownership of the pointer even after a refusal.
    object = nullptr;
    std::string data;
    if (!T7ToolReadFile(path, data)) return CStatus(2, "File %s could not be read", path);
    CBasicString text;
    text.Assign(data.data(), 0, static_cast<int>(data.size()));
    // The outer object is made and parsed here rather than by T7ReadObject,
    // so that its refusal is reported as it stands, without the reader's
    // "can't create object" line around it.
    int pos = 0;
    CBasicString type;
    mp2map tags;
    CStatus status = T7TokenizeObject(text, pos, type, tags);
    if (!status.IsOk()) return status;
    std::unique_ptr<CT7Obj> created;
    // A dynType tag outranks the type in the header, which serves when the tag is absent or the
    // factory makes nothing of it.
    if (const mp2mapNode* dynType = tags.Find("dynType"))
        created.reset(T7CreateObject(dynType->GetValue().CStr(), nullptr));
    if (created == nullptr) created.reset(T7CreateObject(type.CStr(), nullptr));
    if (created == nullptr) return CStatus(2, "object of type '%s' does not exist", type.CStr());
    status = created->Parse(tags);
    if (!status.IsOk()) return status;
    object = created.release();
    if (CT7RuleSet* set = object->AsRuleSet()) {
        set->Resolve();
    } else if (CT7ObjectSet* objects = object->AsObjectSet()) {
        objects->Resolve();
    }
    // Filled on success alone; after a refusal the caller's string is as it was.
    if (bytes != nullptr) *bytes = std::move(data);
    return CStatus(0);
}

CBasicString T7ToolPrinted(const CT7Obj& object) {
    CBasicString text;
    object.Print(text, 0, 1);
    return text;
}
