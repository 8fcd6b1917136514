/*
 * Tests Call on its own, with a Recorder as the Responder that keeps every answer in order: typed
 * reads of arguments with the exact error each failure gives, and that only the first answer
 * counts.
 */
#include "webshell/call.hpp"

#include <gtest/gtest.h>

namespace {

using json = nlohmann::ordered_json;

// Keeps every answer, not just the last, so a second answer would show up as a second entry.
struct Recorder final : webshell::Responder {
    std::vector<std::pair<bool, json>> answers;
    void answer(bool ok, json value) override { answers.emplace_back(ok, std::move(value)); }
};

webshell::Call make_call(std::string cmd, json args, std::shared_ptr<Recorder> r = std::make_shared<Recorder>()) {
    return webshell::Call(std::move(cmd), std::move(args), nullptr, std::move(r));
}

TEST(CallArgs, TypedReadsAndTheirErrors) {
    // aeVersions mixes a number into a list of strings, aeVersion is null and url is a string.
    const auto call = make_call("install_all", {{"aeVersions", {"2024", 5}}, {"aeVersion", nullptr}, {"url", "x"}});
    const auto list = call.arg<std::vector<std::string>>("aeVersions");
    ASSERT_FALSE(list.has_value());
    EXPECT_TRUE(list.error().starts_with("invalid args `aeVersions` for command `install_all`: ")) << list.error();
    // The error names the argument and the command, and carries no exception text from the JSON
    // library.
    EXPECT_EQ(list.error().find("json.exception"), std::string::npos) << list.error();

    const auto null_text = call.arg<std::string>("aeVersion");
    ASSERT_FALSE(null_text.has_value());
    EXPECT_TRUE(null_text.error().starts_with("invalid args `aeVersion` for command `install_all`: "));

    const auto missing = call.arg<std::string>("nope");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "invalid args `nope` for command `install_all`: command install_all missing required key nope");

    EXPECT_EQ(call.arg<std::string>("url").value(), "x");
    // Args that are an array, not an object, report the key as missing rather than a type error.
    EXPECT_EQ(make_call("c", json::array()).arg<std::string>("url").error(),
              "invalid args `url` for command `c`: command c missing required key url");
}

TEST(CallAnswer, OnlyTheFirstAnswerCounts) {
    auto recorder = std::make_shared<Recorder>();
    auto call = make_call("c", json::object(), recorder);
    call.reject("first");
    // A resolve after a reject sends nothing.
    call.resolve("second");
    ASSERT_EQ(recorder->answers.size(), 1u);
    EXPECT_FALSE(recorder->answers[0].first);
    EXPECT_EQ(recorder->answers[0].second, "first");
}

}  // namespace
