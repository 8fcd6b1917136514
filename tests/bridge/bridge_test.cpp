/*
 * Drives a real Bridge end to end: JSON text goes in through receive with a Caller and a
 * PageChannel, and each answer is recorded as the exact text the channel was asked to post, with
 * the id of the thread that posted it. The fixture's program handler answers a few command names
 * in different ways (at once, by rejecting, by throwing, from a worker, or by holding the Call for
 * the test to answer), and returns false for any other name. Plug-in commands and access checks
 * are added inside the tests that need them. Answers given on the UI thread are recorded before
 * receive returns, while answers from a worker only arrive once the UI queue is pumped with
 * run_queued or pump_until. The last tests check the limit shared with the core script, the event
 * loop's exit code and the invoke key's form.
 */
#include "bridge_support.hpp"
#include "webshell/bridge.hpp"
#include "webshell/event_loop.hpp"
#include "webshell/scripts.hpp"
#include "webshell/thread_pool.hpp"

#include <gtest/gtest.h>

#include <new>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

namespace {

using json = nlohmann::ordered_json;

using bridge_test::loop;
using bridge_test::NoApp;

// Runs what is in the UI thread's queue now.
void run_queued() {
    // PeekMessageW with PM_REMOVE returns at once on an empty queue, so this runs only what is
    // already queued and never waits for more.
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
}

// Runs the loop until `done` holds or two seconds have passed.
void pump_until(const std::function<bool()>& done) {
    const DWORD start = ::GetTickCount();
    // The unsigned DWORD difference stays right across the tick counter's wrap; with a predicate
    // that never holds, as in the key test, this pumps for the full two seconds.
    while (!done() && ::GetTickCount() - start < 2000) {
        run_queued();
        ::Sleep(1);
    }
}

struct BridgeTest : ::testing::Test {
    std::vector<std::string> handled;
    std::vector<std::string> answers;
    std::vector<DWORD> answer_threads;
    // Lets a test answer a Call after the handler has returned, from either thread, or after the
    // document has changed.
    std::optional<webshell::Call> held;  // a call the test answers itself
    // The next posts the transport fails, by refusing or by throwing.
    int failing_posts = 0;
    // When set, the failing posts throw std::bad_alloc instead of returning false.
    bool failing_throws = false;
    // The bridge accepts only messages whose key is "k3y". A handler that returns true has taken
    // the call; false turns it into a "Command ... not found" rejection.
    webshell::Bridge bridge{"k3y", loop(), std::make_shared<NoApp>(), [this](webshell::Call call) {
                                handled.push_back(call.cmd());
                                if (call.cmd() == "echo") {
                                    call.resolve(call.args());
                                    return true;
                                }
                                if (call.cmd() == "fail") {
                                    call.reject("Falha ao criar C:\\AEGP: x");
                                    return true;
                                }
                                if (call.cmd() == "throws") throw std::runtime_error("the disk went away");
                                if (call.cmd() == "later") {
                                    // Answered from a worker, as the update does.
                                    webshell::spawn([call = std::move(call)]() mutable { call.resolve(nullptr); });
                                    return true;
                                }
                                if (call.cmd() == "hold") {
                                    held.emplace(std::move(call));
                                    return true;
                                }
                                return false;
                            }};
    // While failing_posts is positive each post fails and counts it down; otherwise the text and
    // the posting thread's id are recorded.
    std::shared_ptr<webshell::PageChannel> page = std::make_shared<webshell::PageChannel>([this](const std::string& text) {
        if (failing_posts > 0) {
            --failing_posts;
            if (failing_throws) throw std::bad_alloc();
            return false;
        }
        answers.push_back(text);
        answer_threads.push_back(::GetCurrentThreadId());
        return true;
    });
    // The local origin in window "main"; program commands from any other origin are refused (see
    // ProgramCommandsFromAnotherOriginAreRefused).
    webshell::Caller local{std::string(webshell::local_origin), "main"};

    void send(const json& message, const webshell::Caller& caller) { bridge.receive(message.dump(), caller, page); }
    void send(const json& message) { send(message, local); }
    // Answers the held call from a worker; its answer is in the UI thread's
    // queue when this returns.
    void resolve_held_on_a_worker(json value) {
        // std::exchange empties held before resolving, so a later step cannot answer the same Call
        // again; join returns only after the worker has queued its answer.
        std::thread([&] { std::exchange(held, std::nullopt)->resolve(std::move(value)); }).join();
    }
};

TEST_F(BridgeTest, AnswersResolveAndRejectWithTheCallsId) {
    // The answer keeps the arguments' order, b before a, and passes the non-ASCII character
    // through unchanged.
    send({{"key", "k3y"}, {"id", 7}, {"cmd", "echo"}, {"args", {{"b", 1}, {"a", "✓"}}}});
    send({{"key", "k3y"}, {"id", 8}, {"cmd", "fail"}});
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0], R"({"id":7,"ok":true,"value":{"b":1,"a":"✓"}})");
    // The error is JSON-escaped in the answer, so its single backslash appears doubled.
    EXPECT_EQ(answers[1], R"({"id":8,"ok":false,"error":"Falha ao criar C:\\AEGP: x"})");
}

// The core script's ids count up from a large random start, and another
// page may use texts: whatever the page wrote comes back as it was written.
TEST_F(BridgeTest, ACallsIdComesBackExactlyAsThePageWroteIt) {
    // 4503599627370497 is 2^52 + 1 and 9007199254740991 is 2^53 − 1, at the edge of what a double
    // holds exactly, and "a-7" is a string; each must reappear in the answer character for
    // character.
    for (const std::string id : {"1", "4503599627370497", "9007199254740991", R"("a-7")"}) {
        answers.clear();
        bridge.receive(R"({"key":"k3y","id":)" + id + R"(,"cmd":"echo","args":[]})", local, page);
        EXPECT_EQ(answers, (std::vector<std::string>{R"({"id":)" + id + R"(,"ok":true,"value":[]})"})) << id;
    }
}

TEST_F(BridgeTest, WrongOrMissingKeyIsNeverAnsweredAndRunsNothing) {
    // A key with different case, no key, a key of number type and an empty key are all dropped.
    for (const json& message : {json{{"key", "K3Y"}, {"id", 1}, {"cmd", "echo"}},
                                json{{"id", 2}, {"cmd", "echo"}},
                                json{{"key", 5}, {"id", 3}, {"cmd", "echo"}},
                                json{{"key", ""}, {"id", 4}, {"cmd", "window.minimize"}}}) {
        send(message);
    }
    bridge.receive("not json", local, page);
    // Pumps the full two seconds, so an answer queued for later would also have arrived before the
    // checks.
    pump_until([] { return false; });
    EXPECT_TRUE(answers.empty());
    EXPECT_TRUE(handled.empty());
}

TEST_F(BridgeTest, UnknownCommandIsRejectedWithItsName) {
    // The name is reported as received, with its case and trailing space.
    send({{"key", "k3y"}, {"id", 1}, {"cmd", "Check_status "}});
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], R"({"id":1,"ok":false,"error":"Command Check_status  not found"})");
}

TEST_F(BridgeTest, ProgramCommandsFromAnotherOriginAreRefused) {
    // Even with the right key, a caller from another origin is refused a program command and the
    // handler never runs.
    send({{"key", "k3y"}, {"id", 1}, {"cmd", "echo"}}, {"https://evil.example", "main"});
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], R"({"id":1,"ok":false,"error":"Command echo not allowed by ACL"})");
    EXPECT_TRUE(handled.empty());
}

TEST_F(BridgeTest, PluginCommandsAreRoutedAndChecked) {
    std::vector<std::string> ran;
    // A plug-in named "window" with a command "minimize" is reached as "window.minimize", and its
    // function gets the caller.
    bridge.add_plugin({"window", {{"minimize", [&](webshell::Call call, const webshell::Caller& caller) {
                                       ran.push_back(caller.window_label);
                                       call.resolve(nullptr);
                                   }}}});
    // The check gets the full command name and the caller; here only window.minimize from window
    // "main" passes.
    bridge.set_access_check([](std::string_view name, const webshell::Caller& caller) {
        return name == "window.minimize" && caller.window_label == "main";
    });
    send({{"key", "k3y"}, {"id", 1}, {"cmd", "window.minimize"}});
    send({{"key", "k3y"}, {"id", 2}, {"cmd", "window.minimize"}}, {std::string(webshell::local_origin), "other"});
    // window.maximize is not registered, yet its answer is the access check's refusal, not a
    // not-found answer.
    send({{"key", "k3y"}, {"id", 3}, {"cmd", "window.maximize"}});
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0], R"({"id":1,"ok":true,"value":null})");
    EXPECT_EQ(answers[1], R"({"id":2,"ok":false,"error":"Command window.minimize not allowed by ACL"})");
    EXPECT_EQ(answers[2], R"({"id":3,"ok":false,"error":"Command window.maximize not allowed by ACL"})");
    EXPECT_EQ(ran, std::vector<std::string>{"main"});
    EXPECT_TRUE(handled.empty());  // plug-in names never reach the program's handler
}

TEST_F(BridgeTest, ACommandThatThrowsIsAnsweredOnce) {
    bridge.add_plugin({"fs", {{"read_file", [](webshell::Call, const webshell::Caller&) { throw std::bad_alloc(); }},
                              {"odd", [](webshell::Call, const webshell::Caller&) { throw 42; }},
                              {"late", [](webshell::Call call, const webshell::Caller&) {
                                   call.resolve("first");
                                   throw std::logic_error("after the answer");
                               }}}});
    send({{"key", "k3y"}, {"id", 1}, {"cmd", "fs.read_file"}, {"args", {{"path", "C:\\big.bin"}}}});
    send({{"key", "k3y"}, {"id", 2}, {"cmd", "fs.odd"}});
    send({{"key", "k3y"}, {"id", 3}, {"cmd", "fs.late"}});
    send({{"key", "k3y"}, {"id", 4}, {"cmd", "throws"}});
    // std::bad_alloc becomes "out of memory", a throw of a non-exception "unknown error", a throw
    // after answering keeps the first answer as the only one, and the program handler's exception
    // gives its what() text.
    EXPECT_EQ(answers, (std::vector<std::string>{
                           R"({"id":1,"ok":false,"error":"Command fs.read_file failed: out of memory"})",
                           R"({"id":2,"ok":false,"error":"Command fs.odd failed: unknown error"})",
                           R"({"id":3,"ok":true,"value":"first"})",
                           R"({"id":4,"ok":false,"error":"Command throws failed: the disk went away"})",
                       }));
}

TEST_F(BridgeTest, AnswerFromAWorkerArrivesOnTheUiThread) {
    send({{"key", "k3y"}, {"id", 9}, {"cmd", "later"}});
    // The worker's answer goes through the UI thread's queue, so it appears only once the queue is
    // pumped; the recorded thread id shows the channel was called on the test's thread.
    pump_until([&] { return !answers.empty(); });
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], R"({"id":9,"ok":true,"value":null})");
    EXPECT_EQ(answer_threads[0], ::GetCurrentThreadId());
}

// Two documents' calls may share an id: an answer that comes after the
// document changed would settle the new document's call of the same id.
TEST_F(BridgeTest, AnAnswerReachesOnlyTheDocumentThatAsked) {
    // The same document still shown: the held answer arrives, from either thread.
    send({{"key", "k3y"}, {"id", 1}, {"cmd", "hold"}});
    // Answered on the UI thread, so it is posted at once.
    held->resolve("same document");
    send({{"key", "k3y"}, {"id", 2}, {"cmd", "hold"}});
    resolve_held_on_a_worker("same document, from a worker");
    // The worker's answer waits in the queue until this runs.
    run_queued();
    EXPECT_EQ(answers, (std::vector<std::string>{R"({"id":1,"ok":true,"value":"same document"})",
                                                 R"({"id":2,"ok":true,"value":"same document, from a worker"})"}));
    answers.clear();

    // A new document, whose first call has the held call's id.
    send({{"key", "k3y"}, {"id", 1}, {"cmd", "hold"}});
    std::optional<webshell::Call> earlier = std::exchange(held, std::nullopt);
    // Starts a new document; the earlier Call, still held, belongs to the one before.
    page->begin_document();
    send({{"key", "k3y"}, {"id", 1}, {"cmd", "echo"}, {"args", "its own"}});
    // Rejecting the earlier document's call now posts nothing, so id 1 is answered once, by the
    // new document's echo.
    earlier->reject("the earlier document's");
    EXPECT_EQ(answers, (std::vector<std::string>{R"({"id":1,"ok":true,"value":"its own"})"}));

    // From a worker, as the update answers.
    send({{"key", "k3y"}, {"id", 2}, {"cmd", "hold"}});
    page->begin_document();
    resolve_held_on_a_worker("the earlier document's, from a worker");
    run_queued();
    // Only the echo is recorded: the worker's answer for the earlier document is dropped when
    // pumped.
    EXPECT_EQ(answers.size(), 1u) << answers.back();
}

// An answer the transport refuses, or that fails on its way, is replaced by
// a short error, so the page's promise settles; when that fails too, nothing
// more is tried.
TEST_F(BridgeTest, AnAnswerThatCannotBeDeliveredIsReplacedByAShortError) {
    struct Case {
        const char* what;
        int failing_posts;
        bool throws;
        bool delivered;  // the short error
    };
    // Each case is tried with an answer given on the UI thread (echo) and one from a worker
    // (later).
    const Case cases[] = {
        {"refused once", 1, false, true},
        {"out of memory once", 1, true, true},
        {"refused twice", 2, false, false},
    };
    for (const Case& c : cases) {
        for (const char* cmd : {"echo", "later"}) {
            answers.clear();
            failing_posts = c.failing_posts;
            failing_throws = c.throws;
            send({{"key", "k3y"}, {"id", 5}, {"cmd", cmd}, {"args", {{"big", "answer"}}}});
            // For "later" the failing posts happen only once the worker's answer is pumped;
            // waiting for failing_posts to reach zero covers both attempts, and run_queued then
            // drains anything still queued.
            pump_until([&] { return failing_posts == 0; });
            run_queued();
            // The short error holds only the id and the command name, not the value that could not
            // be sent.
            const std::string short_error =
                std::string(R"({"id":5,"ok":false,"error":"Command )") + cmd + R"( failed: its answer could not be delivered"})";
            EXPECT_EQ(answers, c.delivered ? std::vector<std::string>{short_error} : std::vector<std::string>{})
                << c.what << ", " << cmd;
        }
    }
    // The next call is answered as usual.
    answers.clear();
    // failing_posts is zero after the loop, so this post goes through; echo with no args answers
    // {}, so missing args read as an empty object.
    send({{"key", "k3y"}, {"id", 6}, {"cmd", "echo"}});
    EXPECT_EQ(answers, (std::vector<std::string>{R"({"id":6,"ok":true,"value":{}})"}));
}

// The core script refuses a call that the bridge would drop unanswered; both
// go by one limit.
TEST(MessageLimit, TheCoreScriptRefusesWhatTheBridgeDrops) {
    // Builds the exact declaration the core script must contain, so changing max_message_bytes on
    // one side only fails here.
    const std::string line = "const maxMessageBytes = " + std::to_string(webshell::max_message_bytes) + ";";
    EXPECT_NE(webshell::core_script().find(line), std::string_view::npos) << line;
}

TEST(EventLoop, ExitCodeAndPostedTasks) {
    auto& l = loop();
    std::vector<int> order;
    // Both tasks are posted from a worker before run starts, so they wait in the queue in order.
    std::thread worker([&] {
        l.post([&] { order.push_back(1); });
        l.post([&] {
            order.push_back(2);
            l.request_exit(42);
            l.post([&] { order.push_back(3); });  // on the UI thread: runs at once
        });
    });
    worker.join();
    // run executes the queued tasks, including the one posted inside the second task, then returns
    // the code given to request_exit.
    EXPECT_EQ(l.run(), 42);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(InvokeKey, RandomHex) {
    const std::string a = webshell::make_invoke_key();
    const std::string b = webshell::make_invoke_key();
    // 32 lowercase hex digits, 128 bits' worth; two calls in a row must differ.
    EXPECT_EQ(a.size(), 32u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, b);
}

}  // namespace
