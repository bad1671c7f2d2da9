// The delivery-stream recorder against the loopback stand-in: records stay on disk until the stream has
// accepted them, whatever the stream answers, and a writer killed mid-write loses no committed record.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/cloud/DeliveryStreamClient.h"
#include "platform/cloud/DeliveryStreamRecorder.h"
#include "platform/cloud/SqliteStore.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Files.h"
#include "platform/net/URLSession.h"
#include "support/standins/DeliveryStreamStandIn.h"
#include "support/LogCapture.h"
#include "support/LoopbackServer.h"
#include "support/Simulation.h"
#include "support/TempFolder.h"

using platform::Data;
using platform::DeliveryStreamErrorCode;
using platform::DeliveryStreamRecorder;
using platform::DeliveryStreamSettings;
using platform::DeliveryStreamTask;
using platform::Dictionary;
using platform::Error;
using testing_support::DeliveryStreamStandIn;
using testing_support::LogCapture;
using testing_support::LoopbackServer;
using testing_support::Simulation;
using testing_support::TempFolder;
using Answer = testing_support::DeliveryStreamStandIn::Answer;

namespace {

// Stream used by most saves; EachStreamGetsItsOwnBatches also uses "second-stream".
constexpr const char* kStream = "tovekast-stream";

Data bytes(const std::string& text) { return Data(text.begin(), text.end()); }

// A record whose text says which it is, padded to `size` bytes.
std::string record(int index, std::size_t size = 40) {
    // For example, record(0) starts as 12 bytes; with size 40 it gets 27 blanks and a newline, 40
    // bytes in all. This is why the diskBytesUsed checks multiply record counts by 40.
    std::string text = "{\"record\":" + std::to_string(index) + "}";
    // A text already at or over `size` is left as it is, without padding or newline, so `size` is
    // only a lower bound.
    if (text.size() < size) text += std::string(size - text.size() - 1, ' ') + "\n";
    return text;
}

// Gives records first to first+count-1, each padded to `size`; records(6, 100, 5) gives records 5
// to 10.
std::vector<std::string> records(int count, std::size_t size = 40, int first = 0) {
    std::vector<std::string> out;
    for (int i = first; i < first + count; ++i) out.push_back(record(i, size));
    return out;
}

// What a task's continuation saw when it ran. onMainQueue starts true, so a continuation that
// never ran cannot pass a check that results came off the main queue.
struct Finished {
    bool completed = false;
    bool cancelled = false;
    std::optional<Error> error;
    bool onRecorderQueue = false;
    bool onMainQueue = true;
};

// Watches a task through a continuation, as the app does.
std::shared_ptr<Finished> watch(const std::shared_ptr<DeliveryStreamTask>& task, DeliveryStreamRecorder& recorder) {
    auto finished = std::make_shared<Finished>();
    // The continuation notes the queue it runs on, so tests can check that results arrive on the
    // recorder's queue and not on the main one.
    task->continueWith([finished, &recorder](const DeliveryStreamTask& done) {
        finished->completed = true;
        finished->cancelled = done.isCancelled();
        finished->error = done.error();
        finished->onRecorderQueue = recorder.queue().isCurrent();
        finished->onMainQueue = platform::DispatchQueue::main().isCurrent();
    });
    return finished;
}

class DeliveryStreamRecorderTest : public ::testing::Test {
protected:
    // Every settings value puts the store in this test's temporary folder, so tests share a store
    // only when they pass the same file.
    DeliveryStreamSettings settings(std::string endpoint) const {
        DeliveryStreamSettings chosen;
        chosen.endpoint = std::move(endpoint);
        chosen.credentials = DeliveryStreamStandIn::testCredentials();
        chosen.storeFile = folder / "DeliveryStream.sqlite";
        return chosen;
    }
    DeliveryStreamSettings settings() const { return settings(standIn.endpoint()); }

    // Draining the simulation runs the recorder's queued work, after which the save's continuation
    // must have run.
    Finished save(DeliveryStreamRecorder& recorder, const std::string& text, const std::string& stream = kStream) {
        auto finished = watch(recorder.saveRecord(bytes(text), stream), recorder);
        sim.drain();
        EXPECT_TRUE(finished->completed);
        return *finished;
    }

    void saveAll(DeliveryStreamRecorder& recorder, const std::vector<std::string>& texts) {
        // The ASSERT returns only from this helper, but the failure still marks the test.
        for (const auto& text : texts) {
            const Finished finished = save(recorder, text);
            ASSERT_FALSE(finished.error) << finished.error->description;
        }
    }

    // Runs a submission to its end: waits for the stand-in's answers (real I/O) and moves the clock through
    // every back-off the recorder waits. `waits` receives the back-offs in order.
    Finished submit(DeliveryStreamRecorder& recorder, std::vector<double>* waits = nullptr) {
        auto finished = watch(recorder.submitAllRecords(), recorder);
        // Runs at most 100 steps. Each step waits, in real time, for completion or for a deadline
        // on the recorder's loop, that is a back-off. It then moves the simulated clock straight
        // to that deadline.
        for (int step = 0; step < 100; ++step) {
            const bool progressed = sim.waitUntil(
                [&] { return finished->completed || recorder.queue().loop().nextDeadline().has_value(); }, 20);
            EXPECT_TRUE(progressed) << "the submission neither finished nor waits for a retry";
            if (!progressed || finished->completed) break;
            // The wait is taken against the simulated clock, so it is the back-off the recorder
            // chose and not elapsed real time.
            const double wait = *recorder.queue().loop().nextDeadline() - sim.clock().monotonicNow();
            if (waits) waits->push_back(wait);
            sim.advance(wait);
        }
        EXPECT_TRUE(finished->completed);
        return *finished;
    }

    // sim drives the recorder's queue and clock, folder holds the store, and standIn answers at a
    // loopback address and keeps what it accepted.
    Simulation sim;
    TempFolder folder;
    DeliveryStreamStandIn standIn;
};

TEST_F(DeliveryStreamRecorderTest, SavedRecordsReachTheStreamInOrderAndLeaveTheStore) {
    DeliveryStreamRecorder recorder(settings());
    const auto texts = records(3);
    for (const auto& text : texts) {
        const Finished saved = save(recorder, text);
        EXPECT_FALSE(saved.error);
        EXPECT_FALSE(saved.cancelled);
        EXPECT_TRUE(saved.onRecorderQueue);
        EXPECT_FALSE(saved.onMainQueue);
    }
    // Three 40-byte records count as exactly 120 bytes, so only record bytes are counted.
    EXPECT_EQ(recorder.diskBytesUsed(), 3 * 40u);

    const Finished sent = submit(recorder);
    EXPECT_FALSE(sent.error) << sent.error->description;
    EXPECT_TRUE(sent.onRecorderQueue);
    EXPECT_FALSE(sent.onMainQueue);
    // The stream received the three records in saving order, in one batch for kStream, with no
    // faults.
    EXPECT_EQ(standIn.acceptedRecords(), texts);
    ASSERT_EQ(standIn.acceptedBatches().size(), 1u);
    EXPECT_EQ(standIn.acceptedBatches()[0].streamName, kStream);
    EXPECT_TRUE(standIn.faults().empty());
    EXPECT_EQ(recorder.diskBytesUsed(), 0u);

    // Nothing is left to send.
    EXPECT_FALSE(submit(recorder).error);
    // The second submission found nothing to send and made no call, so the count stays 1.
    EXPECT_EQ(standIn.callCount(), 1u);
}

// Records set aside stay out of the uploads and the bytes used until they are released, rewritten, in one step; a
// batch set aside under a key is set aside once, also by a later run; a drop removes them.
TEST_F(DeliveryStreamRecorderTest, RecordsSetAsideWaitForTheirReleaseAndABatchKeyTakesThemOnce) {
    // The first bound, 3, caps the records kept aside. a1 and a2 under "batch" plus a3 and a4 make
    // four, so the oldest, a1, gives way.
    const DeliveryStreamRecorder::AsideBounds bounds{3, 1024};
    {
        DeliveryStreamRecorder recorder(settings());
        const auto first = watch(recorder.setRecordsAside({bytes("a1"), bytes("a2")}, bounds, "batch"), recorder);
        // The same key "batch" again adds nothing, so only four records reach the bound.
        const auto again = watch(recorder.setRecordsAside({bytes("a1"), bytes("a2")}, bounds, "batch"), recorder);
        const auto more = watch(recorder.setRecordsAside({bytes("a3"), bytes("a4")}, bounds), recorder);
        // saveAll drains the queue, which also runs the three set-aside tasks queued before it.
        saveAll(recorder, {record(0)});
        EXPECT_TRUE(first->completed && !first->error && again->completed && !again->error);
        EXPECT_TRUE(more->completed && !more->error);
        EXPECT_EQ(recorder.recordsAside(), 3u) << "the oldest gave way to the bound";
        // Records set aside are not counted as disk bytes: only record(0)'s 40 bytes are.
        EXPECT_EQ(recorder.diskBytesUsed(), 40u);
        EXPECT_FALSE(submit(recorder).error);
        // Only record(0) is sent; records set aside stay out of uploads.
        EXPECT_EQ(standIn.acceptedRecords(), std::vector<std::string>{record(0)});
        recorder.shutDown();
    }

    // A later run finds them, and the key.
    DeliveryStreamRecorder recorder(settings());
    // The records set aside are on disk and found by the new recorder.
    EXPECT_EQ(recorder.recordsAside(), 3u);
    // The key "batch" survived the restart, so setting a1 aside again under it adds nothing; a1 is
    // not among the released records.
    watch(recorder.setRecordsAside({bytes("a1")}, bounds, "batch"), recorder);
    // The callback rewrites each released record. Returning nullopt for a3 drops it instead, so of
    // a2, a3 and a4 only two are released.
    auto release = recorder.releaseRecordsAside(kStream, [](const Data& aside) -> std::optional<Data> {
        const std::string text(aside.begin(), aside.end());
        if (text == "a3") return std::nullopt;
        return bytes("released " + text + "\n");
    });
    const auto released = watch(release, recorder);
    sim.drain();
    ASSERT_TRUE(released->completed);
    EXPECT_FALSE(released->error);
    EXPECT_EQ(release->count(), 2u);
    EXPECT_EQ(recorder.recordsAside(), 0u);
    EXPECT_FALSE(submit(recorder).error);
    // The released records were stored after record(0) and go out in that order, as the callback
    // rewrote them.
    EXPECT_EQ(standIn.acceptedRecords(), (std::vector<std::string>{record(0), "released a2\n", "released a4\n"}));

    watch(recorder.setRecordsAside({bytes("b1")}, bounds), recorder);
    // A drop removes everything still set aside, here only b1, and the bytes used fall back to 0.
    auto drop = recorder.dropRecordsAside();
    sim.drain();
    EXPECT_EQ(drop->count(), 1u);
    EXPECT_EQ(recorder.recordsAside(), 0u);
    EXPECT_EQ(recorder.diskBytesUsed(), 0u);
}

TEST_F(DeliveryStreamRecorderTest, AnEmptyStoreSubmitsWithoutACall) {
    DeliveryStreamRecorder recorder(settings());
    const Finished sent = submit(recorder);
    EXPECT_FALSE(sent.error);
    // An empty store gives a submission that ends without error and without any call.
    EXPECT_EQ(standIn.callCount(), 0u);
}

TEST_F(DeliveryStreamRecorderTest, BatchesStayWithinTheServiceLimits) {
    struct Case {
        std::string name;
        int count;
        std::size_t size;
        std::vector<std::size_t> batchSizes;
    };
    // 900,000-byte records take 1,200,012 bytes of request each: three fit in 4 MiB, a fourth does not.
    const std::vector<Case> cases = {
        {"many small records", 1200, 40, {500, 500, 200}},
        {"exactly one full batch", 500, 40, {500}},
        {"large records", 7, 900'000, {3, 3, 1}},
        {"records of the largest size", 5, platform::kDeliveryStreamMaxRecordBytes, {3, 2}},
    };
    // Each case has its own folder and stream, so batch counts do not mix. The 100 MiB limit keeps
    // the large records from being removed before the upload.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder own;
        DeliveryStreamStandIn stream;
        DeliveryStreamSettings chosen = settings(stream.endpoint());
        chosen.storeFile = own / "store.sqlite";
        chosen.diskByteLimit = 100 * 1024 * 1024;
        DeliveryStreamRecorder recorder(chosen);
        const auto texts = records(c.count, c.size);
        // 1200 small records split on the record count as 500, 500 and 200. Seven 900,000-byte
        // records split on bytes as 3, 3 and 1.
        saveAll(recorder, texts);

        const Finished sent = submit(recorder);
        EXPECT_FALSE(sent.error) << sent.error->description;
        EXPECT_TRUE(stream.faults().empty()) << stream.faults().front();
        std::vector<std::size_t> sizes;
        for (const auto& batch : stream.acceptedBatches()) {
            sizes.push_back(batch.recordsSent);
            // Every request body stays within the batch byte limit.
            EXPECT_LE(batch.bodyBytes, platform::kDeliveryStreamMaxBatchBytes);
        }
        EXPECT_EQ(sizes, c.batchSizes);
        // All records arrive, in saving order across the batches.
        EXPECT_TRUE(stream.acceptedRecords() == texts);
        EXPECT_EQ(recorder.diskBytesUsed(), 0u);
    }
}

TEST_F(DeliveryStreamRecorderTest, EachStreamGetsItsOwnBatches) {
    DeliveryStreamRecorder recorder(settings());
    // Even indexes go to kStream and odd ones to "second-stream", interleaved in the store.
    for (int i = 0; i < 6; ++i) ASSERT_FALSE(save(recorder, record(i), i % 2 ? "second-stream" : kStream).error);

    EXPECT_FALSE(submit(recorder).error);
    // Batches are grouped by stream, so order can be compared within each stream.
    std::map<std::string, std::vector<std::string>> byStream;
    for (const auto& batch : standIn.acceptedBatches()) {
        auto& list = byStream[batch.streamName];
        list.insert(list.end(), batch.records.begin(), batch.records.end());
    }
    // Within a stream, records keep their saving order.
    EXPECT_EQ(byStream[kStream], (std::vector<std::string>{record(0), record(2), record(4)}));
    EXPECT_EQ(byStream["second-stream"], (std::vector<std::string>{record(1), record(3), record(5)}));
}

TEST_F(DeliveryStreamRecorderTest, AStreamThatFailsOrThrottlesLosesNothing) {
    struct Case {
        std::string name;
        std::vector<Answer> script;
        std::size_t calls;
    };
    // Each failure costs one call and one back-off, and the call after the script is accepted, so
    // calls are the script length plus one. Four failures use up the five tries, and the fifth
    // call is the one accepted.
    const std::vector<Case> cases = {
        {"server errors, then acceptance", {Answer::ServerError, Answer::ServerError}, 3},
        {"throttled, then acceptance", {Answer::Throttle, Answer::Throttle, Answer::Throttle}, 4},
        {"both, up to the last try", {Answer::Throttle, Answer::ServerError, Answer::Throttle, Answer::ServerError}, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder own;
        DeliveryStreamStandIn stream;
        DeliveryStreamSettings chosen = settings(stream.endpoint());
        chosen.storeFile = own / "store.sqlite";
        DeliveryStreamRecorder recorder(chosen);
        const auto texts = records(5);
        saveAll(recorder, texts);
        stream.answerNext(c.script);

        std::vector<double> waits;
        const Finished sent = submit(recorder, &waits);
        EXPECT_FALSE(sent.error) << sent.error->description;
        EXPECT_EQ(stream.callCount(), c.calls);
        // Back-offs are one fewer than calls, since none follows the accepted call.
        EXPECT_EQ(waits.size(), c.calls - 1);
        EXPECT_EQ(stream.acceptedRecords(), texts);
        EXPECT_EQ(recorder.diskBytesUsed(), 0u);
    }
}

TEST_F(DeliveryStreamRecorderTest, RecordsRefusedInAPartialFailureStayForTheNextSubmission) {
    DeliveryStreamRecorder recorder(settings());
    const auto texts = records(6);
    saveAll(recorder, texts);
    // Records 1 and 4 are refused by content, and the rest of the batch is accepted.
    standIn.refuseRecords([](std::string_view data) { return data == record(1) || data == record(4); });

    const Finished first = submit(recorder);
    ASSERT_TRUE(first.error);
    EXPECT_EQ(first.error->domain, platform::kDeliveryStreamErrorDomain);
    EXPECT_EQ(first.error->code, static_cast<int>(DeliveryStreamErrorCode::RecordsRejected));
    // The description carries the service's error code for the refused entries.
    EXPECT_NE(first.error->description.find("ServiceUnavailableException"), std::string::npos);
    // A refusal is not retried within the submission: the service answered.
    EXPECT_EQ(standIn.callCount(), 1u);
    EXPECT_EQ(standIn.acceptedRecords(), (std::vector<std::string>{record(0), record(2), record(3), record(5)}));
    // The two refused records, 40 bytes each, remain stored.
    EXPECT_EQ(recorder.diskBytesUsed(), 2 * 40u);

    standIn.refuseRecords(nullptr);
    const Finished second = submit(recorder);
    EXPECT_FALSE(second.error);
    const auto all = standIn.acceptedRecords();
    // Compared as multisets: the retried records arrive in a later batch, out of saving order, and
    // none may arrive twice.
    EXPECT_EQ(std::multiset<std::string>(all.begin(), all.end()), std::multiset<std::string>(texts.begin(), texts.end()));
    EXPECT_EQ(recorder.diskBytesUsed(), 0u);
}

TEST_F(DeliveryStreamRecorderTest, RetriesStopAfterFiveTriesAndTheRecordsStayForTheNextSubmission) {
    DeliveryStreamRecorder recorder(settings());
    const auto texts = records(4);
    saveAll(recorder, texts);
    // Every answer from now on is a server error, so all five tries fail.
    standIn.answerThereafter(Answer::ServerError);

    std::vector<double> waits;
    const Finished first = submit(recorder, &waits);
    ASSERT_TRUE(first.error);
    EXPECT_EQ(first.error->code, static_cast<int>(DeliveryStreamErrorCode::ServiceError));
    // The description carries the HTTP status 500.
    EXPECT_NE(first.error->description.find("500"), std::string::npos);
    EXPECT_EQ(standIn.callCount(), 5u);
    // Four back-offs, each longer than the one before (the jitter takes off at most half).
    ASSERT_EQ(waits.size(), 4u);
    for (std::size_t i = 1; i < waits.size(); ++i) EXPECT_GE(waits[i], waits[i - 1]) << i;
    // The first back-off is at least 0.25 seconds.
    EXPECT_GE(waits[0], 0.25);
    // Nothing was accepted, so all four records remain.
    EXPECT_EQ(recorder.diskBytesUsed(), 4 * 40u);

    standIn.answerThereafter(Answer::Accept);
    const Finished second = submit(recorder);
    EXPECT_FALSE(second.error);
    EXPECT_EQ(standIn.acceptedRecords(), texts);
    EXPECT_EQ(recorder.diskBytesUsed(), 0u);
}

TEST_F(DeliveryStreamRecorderTest, AnUnreachableStreamIsTriedFiveTimesAndKeepsTheRecords) {
    // Connections to this address are refused. Each try fails in transport and is retried until
    // five tries are used.
    DeliveryStreamRecorder recorder(settings(LoopbackServer::refusedUrl("")));
    saveAll(recorder, records(2));

    std::vector<double> waits;
    const Finished sent = submit(recorder, &waits);
    ASSERT_TRUE(sent.error);
    // The error kept is the transport error from the URL error domain, not a delivery stream code.
    EXPECT_EQ(sent.error->domain, platform::kURLErrorDomain);
    EXPECT_EQ(waits.size(), 4u);
    EXPECT_EQ(recorder.diskBytesUsed(), 2 * 40u);
}

TEST_F(DeliveryStreamRecorderTest, RefusalsNoRetryChangesEndTheSubmissionAtOnce) {
    struct Case {
        std::string name;
        std::optional<platform::SigningCredentials> credentials;
        std::optional<Answer> answer;
        std::size_t calls;
        int code;
    };
    const auto service = static_cast<int>(DeliveryStreamErrorCode::ServiceError);
    // A missing stream and a bad signature are answered refusals, so each ends after one call.
    // Without credentials the recorder makes no call at all.
    const std::vector<Case> cases = {
        {"no such stream", DeliveryStreamStandIn::testCredentials(), Answer::NoSuchStream, 1, service},
        {"a wrong secret", platform::SigningCredentials{"AKIDLOOPBACKTEST0001", "not-the-stand-ins-secret", {}}, {}, 1,
         service},
        {"no credentials", std::nullopt, {}, 0, static_cast<int>(DeliveryStreamErrorCode::MissingCredentials)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder own;
        DeliveryStreamStandIn stream;
        DeliveryStreamSettings chosen = settings(stream.endpoint());
        chosen.storeFile = own / "store.sqlite";
        chosen.credentials = c.credentials;
        if (c.answer) stream.answerThereafter(*c.answer);
        // The log is captured before the recorder is built, so lines written while it starts are
        // seen too.
        LogCapture log;
        DeliveryStreamRecorder recorder(chosen);
        saveAll(recorder, records(3));

        const Finished sent = submit(recorder);
        ASSERT_TRUE(sent.error);
        EXPECT_EQ(sent.error->code, c.code);
        EXPECT_EQ(stream.callCount(), c.calls);
        // A refusal keeps all three records.
        EXPECT_EQ(recorder.diskBytesUsed(), 3 * 40u);
        // The secret must leak into neither the error description nor the log.
        if (c.credentials) {
            EXPECT_EQ(sent.error->description.find(c.credentials->secretAccessKey), std::string::npos);
            EXPECT_EQ(log.text().find(c.credentials->secretAccessKey), std::string::npos);
        }
    }
}

TEST_F(DeliveryStreamRecorderTest, SubmissionsRunOneAfterAnotherAndSendNothingTwice) {
    DeliveryStreamRecorder recorder(settings());
    saveAll(recorder, records(3));
    // Only the first call fails; its retry and every later call are accepted.
    standIn.answerNext({Answer::ServerError});

    auto first = watch(recorder.submitAllRecords(), recorder);
    // The save and the second submission are queued while the first submission still runs.
    auto later = watch(recorder.saveRecord(bytes(record(3)), kStream), recorder);
    auto second = watch(recorder.submitAllRecords(), recorder);
    // Same stepping as submit, for at most 20 steps, until the second submission completes. A step
    // without a deadline only waits for I/O.
    for (int step = 0; step < 20 && !second->completed; ++step) {
        ASSERT_TRUE(sim.waitUntil(
            [&] { return second->completed || recorder.queue().loop().nextDeadline().has_value(); }, 20));
        if (const auto deadline = recorder.queue().loop().nextDeadline()) {
            sim.advance(*deadline - sim.clock().monotonicNow());
        }
    }
    EXPECT_TRUE(first->completed && later->completed && second->completed);
    EXPECT_FALSE(first->error);
    EXPECT_FALSE(second->error);
    // Exactly the four records in saving order: none was lost and none sent twice.
    EXPECT_EQ(standIn.acceptedRecords(), records(4));
}

TEST_F(DeliveryStreamRecorderTest, RequestsWhileASubmissionRunsJoinTheOneThatWaitsAndItTakesEveryRecord) {
    DeliveryStreamRecorder recorder(settings());
    saveAll(recorder, records(2));
    // The first submission fails once and waits for its retry.
    standIn.answerNext({Answer::ServerError});
    auto running = recorder.submitAllRecords();
    // Waits until the first submission has failed once and set its back-off timer.
    ASSERT_TRUE(sim.waitUntil([&] { return recorder.queue().loop().nextDeadline().has_value(); }));

    // Three more requests, with records saved in between: one submission waits, for all of them.
    auto second = recorder.submitAllRecords();
    saveAll(recorder, {record(2)});
    auto third = recorder.submitAllRecords();
    saveAll(recorder, {record(3)});
    auto fourth = recorder.submitAllRecords();
    // A request made while a submission runs gets a new, waiting task, and later requests join
    // that same task.
    EXPECT_NE(running, second);
    EXPECT_EQ(second, third);
    EXPECT_EQ(third, fourth);
    // With a timeout of 0 this returns false while submissions are still pending.
    EXPECT_FALSE(recorder.waitForSubmissions(0));

    auto last = watch(fourth, recorder);
    for (int step = 0; step < 20 && !last->completed; ++step) {
        ASSERT_TRUE(sim.waitUntil([&] { return last->completed || recorder.queue().loop().nextDeadline().has_value(); }));
        if (const auto deadline = recorder.queue().loop().nextDeadline()) sim.advance(*deadline - sim.clock().monotonicNow());
    }
    EXPECT_TRUE(running->isCompleted() && last->completed);
    EXPECT_FALSE(last->error);
    // The first took the first two records; the waiting one everything stored when it started.
    ASSERT_EQ(standIn.acceptedBatches().size(), 2u);
    EXPECT_EQ(standIn.acceptedBatches()[0].records, records(2));
    // The waiting submission took what was stored when it started, after the first had ended. That
    // is records 2 and 3, saved in the meantime.
    EXPECT_EQ(standIn.acceptedBatches()[1].records, (std::vector<std::string>{record(2), record(3)}));
    // Three calls: the failure, the first submission's retry, and the waiting submission's call.
    EXPECT_EQ(standIn.callCount(), 3u);
    EXPECT_TRUE(recorder.waitForSubmissions(0));
}

TEST_F(DeliveryStreamRecorderTest, ShuttingDownGivesUpTheUploadKeepsTheRecordsAndTakesNoMoreWork) {
    const auto texts = records(3);
    {
        DeliveryStreamRecorder recorder(settings());
        saveAll(recorder, texts);
        standIn.answerThereafter(Answer::ServerError);
        auto running = watch(recorder.submitAllRecords(), recorder);
        // The first submission is waiting out a back-off when shutDown comes.
        ASSERT_TRUE(sim.waitUntil([&] { return recorder.queue().loop().nextDeadline().has_value(); }));
        auto waiting = watch(recorder.submitAllRecords(), recorder);
        // A save asked for just before the end is committed.
        auto lastSave = watch(recorder.saveRecord(bytes(record(3)), kStream), recorder);

        // shutDown does its work before returning. By then the pending save is committed, both
        // submissions are cancelled, and the queue is shut down.
        recorder.shutDown();
        EXPECT_TRUE(lastSave->completed);
        EXPECT_FALSE(lastSave->error);
        EXPECT_TRUE(running->completed && running->cancelled);
        EXPECT_TRUE(waiting->completed && waiting->cancelled);
        EXPECT_TRUE(recorder.waitForSubmissions(0));
        EXPECT_TRUE(recorder.queue().isShutDown());

        // Later work finishes at once, cancelled, and stores nothing.
        auto tooLate = watch(recorder.saveRecord(bytes(record(4)), kStream), recorder);
        auto noUpload = watch(recorder.submitAllRecords(), recorder);
        EXPECT_TRUE(tooLate->completed && tooLate->cancelled);
        EXPECT_TRUE(noUpload->completed && noUpload->cancelled);
        // A second shutDown is allowed.
        recorder.shutDown();
    }
    // Calls made before the shutdown, all answered with server errors.
    const std::size_t calls = standIn.callCount();
    standIn.answerThereafter(Answer::Accept);
    DeliveryStreamRecorder reopened(settings());
    EXPECT_FALSE(submit(reopened).error);
    EXPECT_EQ(standIn.acceptedRecords(), records(4));
    // The reopened recorder sends the three old records and the last save in one call.
    EXPECT_EQ(standIn.callCount(), calls + 1);
}

TEST_F(DeliveryStreamRecorderTest, TheDiskLimitRemovesTheOldestRecordsAndSaysHowMany) {
    DeliveryStreamSettings chosen = settings();
    // A 1000-byte limit: ten 100-byte records fill it exactly, with no removal and no log line.
    chosen.diskByteLimit = 1000;
    DeliveryStreamRecorder recorder(chosen);
    LogCapture log;
    saveAll(recorder, records(10, 100));
    EXPECT_EQ(recorder.diskBytesUsed(), 1000u);
    EXPECT_TRUE(log.lines().empty());

    // Record 10 needs 100 bytes, so the oldest, record 0, is removed and usage stays at 1000.
    saveAll(recorder, {record(10, 100)});
    EXPECT_EQ(recorder.diskBytesUsed(), 1000u);
    // Record 11 is 350 bytes. Removing records 1 to 4 (400 bytes) leaves 600, and 600 + 350 = 950
    // fits.
    saveAll(recorder, {record(11, 350)});
    EXPECT_EQ(recorder.diskBytesUsed(), 950u);
    // One log line per save that removed records, giving the count in singular or plural.
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{
                  "DeliveryStreamRecorder: removed the 1 oldest record to stay within the disk limit of 1000 bytes",
                  "DeliveryStreamRecorder: removed the 4 oldest records to stay within the disk limit of 1000 bytes"}));

    EXPECT_FALSE(submit(recorder).error);
    // What remains is records 5 to 10, then record 11.
    auto expected = records(6, 100, 5);
    expected.push_back(record(11, 350));
    EXPECT_EQ(standIn.acceptedRecords(), expected);
}

TEST_F(DeliveryStreamRecorderTest, RecordsTheStreamCannotTakeAreRefusedAndNothingIsStored) {
    DeliveryStreamSettings chosen = settings();
    // The disk limit is raised to 2 MiB for these cases.
    chosen.diskByteLimit = 2 * 1024 * 1024;
    struct Case {
        std::string name;
        std::string stream;
        std::size_t size;
        DeliveryStreamErrorCode code;
    };
    const std::vector<Case> cases = {
        {"empty stream name", "", 10, DeliveryStreamErrorCode::InvalidStreamName},
        {"blank in the name", "tovekast stream", 10, DeliveryStreamErrorCode::InvalidStreamName},
        {"name too long", std::string(65, 'a'), 10, DeliveryStreamErrorCode::InvalidStreamName},
        {"larger than a record may be", kStream, platform::kDeliveryStreamMaxRecordBytes + 1,
         DeliveryStreamErrorCode::RecordTooLarge},
    };
    DeliveryStreamRecorder recorder(chosen);
    for (const auto& c : cases) {
        // Names and sizes are checked at the save, and none of these records is stored.
        const Finished saved = save(recorder, std::string(c.size, 'x'), c.stream);
        ASSERT_TRUE(saved.error) << c.name;
        EXPECT_EQ(saved.error->code, static_cast<int>(c.code)) << c.name;
    }
    // Larger than the disk limit: it could only be kept by removing everything, itself included.
    chosen.storeFile = folder / "small.sqlite";
    chosen.diskByteLimit = 100;
    DeliveryStreamRecorder small(chosen);
    saveAll(small, {record(0, 60)});
    // 101 bytes exceed the 100-byte limit even with the store empty, so the record is refused and
    // the stored 60-byte record is kept.
    const Finished tooLarge = save(small, std::string(101, 'x'));
    ASSERT_TRUE(tooLarge.error);
    EXPECT_EQ(tooLarge.error->code, static_cast<int>(DeliveryStreamErrorCode::RecordTooLarge));
    EXPECT_EQ(small.diskBytesUsed(), 60u);

    // Nothing was stored, so the submission makes no call.
    EXPECT_EQ(recorder.diskBytesUsed(), 0u);
    EXPECT_FALSE(submit(recorder).error);
    EXPECT_EQ(standIn.callCount(), 0u);
}

// The data folder refuses writes when the program starts (a full disk) and takes them later: the store opens at
// a save once its wait is over, and the records of the earlier run and the new ones go out without a restart.
// Each change of the store's state is one line; the saves refused meanwhile are counted in the second.
TEST_F(DeliveryStreamRecorderTest, AStoreThatCannotBeOpenedAtTheStartOpensAtALaterSave) {
    DeliveryStreamSettings chosen = settings();
    // The store lives in a subfolder, so putting a file in that folder's place makes the store
    // unreachable.
    chosen.storeFile = folder / "data" / "DeliveryStream.sqlite";
    {
        DeliveryStreamRecorder earlier(chosen);
        saveAll(earlier, records(2));
    }
    // The folder is out of reach: a file stands where it should be.
    std::filesystem::rename(folder / "data", folder / "data.away");
    std::error_code error;
    ASSERT_TRUE(platform::Files::writeFileAtomically(folder / "data", "not a folder", error));

    LogCapture log;
    DeliveryStreamRecorder recorder(chosen);
    // Three saves fail with StoreUnavailable. The clock moves 1 s after each, 3 s in all, less
    // than the first reopening wait.
    for (int i = 0; i < 3; ++i) {
        const Finished saved = save(recorder, record(100 + i));
        ASSERT_TRUE(saved.error);
        EXPECT_EQ(saved.error->code, static_cast<int>(DeliveryStreamErrorCode::StoreUnavailable));
        sim.advance(1);
    }
    const Finished refused = submit(recorder);
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->code, static_cast<int>(DeliveryStreamErrorCode::StoreUnavailable));
    // One log line covers the whole outage, however many saves and uploads fail.
    ASSERT_EQ(log.lines().size(), 1u) << log.text();
    EXPECT_NE(log.text().find("tried again at the next save or upload"), std::string::npos) << log.text();

    // Room again. Until the wait is over, the store is not tried.
    std::filesystem::remove(folder / "data");
    std::filesystem::rename(folder / "data.away", folder / "data");
    // The folder is back, but the reopening wait is not over. This save is refused without trying
    // the store and is the fourth record lost.
    EXPECT_TRUE(save(recorder, record(103)).error);
    // Once the first wait has passed, the next save opens the store.
    sim.advance(platform::StoreReopening::kFirstWait);
    saveAll(recorder, records(2, 40, 10));
    const Finished sent = submit(recorder);
    EXPECT_FALSE(sent.error) << sent.error->description;
    // The two records kept by the earlier run go first, then the new ones. Records 100 to 103 were
    // never stored.
    EXPECT_EQ(standIn.acceptedRecords(), (std::vector<std::string>{record(0), record(1), record(10), record(11)}));
    ASSERT_EQ(log.lines().size(), 2u) << log.text();
    // The second line counts the four refused saves: 100, 101, 102 and 103.
    EXPECT_NE(log.lines()[1].find("is open again; 4 records could not be kept meanwhile"), std::string::npos)
        << log.lines()[1];
    EXPECT_EQ(recorder.diskBytesUsed(), 0u);
}

// A store that keeps failing is tried at growing waits (5 s doubling up to 5 min), and says so once.
TEST_F(DeliveryStreamRecorderTest, AStoreThatStaysOutOfReachIsTriedAtGrowingWaitsAndSaidOnce) {
    DeliveryStreamSettings chosen = settings();
    // A folder cannot be opened as the database, so every save fails.
    chosen.storeFile = folder.path();  // a folder, not a database
    LogCapture log;
    DeliveryStreamRecorder recorder(chosen);
    // Saves every 5 s over 900 s give many reopening tries, yet only one log line.
    for (int second = 0; second < 900; second += 5) {
        EXPECT_TRUE(save(recorder, record(second)).error);
        sim.advance(5);
    }
    EXPECT_EQ(log.lines().size(), 1u) << log.text();

    // StoreReopening used directly: after each failure, isDue stays false until exactly wait() has
    // passed. Waits double from 5 and stop at 300.
    platform::StoreReopening reopening;
    double now = 0;
    std::vector<double> waits;
    for (int i = 0; i < 8; ++i) {
        reopening.failed(now);
        waits.push_back(reopening.wait());
        EXPECT_FALSE(reopening.isDue(now + reopening.wait() - 0.001));
        EXPECT_TRUE(reopening.isDue(now + reopening.wait()));
        now += reopening.wait();
    }
    EXPECT_EQ(waits, (std::vector<double>{5, 10, 20, 40, 80, 160, 300, 300}));
    reopening.opened();
    // After opened(), a reopening is due at once.
    EXPECT_TRUE(reopening.isDue(now));
}

// A damaged store is kept aside under another name and a new one takes the records: one damaged file never
// costs the records of every later run.
TEST_F(DeliveryStreamRecorderTest, ADamagedStoreIsSetAsideAndNewRecordsAreStoredAndSent) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path& store)> damage;
    };
    // Reads the whole store file, changes its bytes and writes it back in one piece.
    auto rewrite = [](const std::filesystem::path& store, auto change) {
        std::error_code error;
        auto contents = platform::Files::readFile(store, error);
        ASSERT_TRUE(contents) << error.message();
        change(*contents);
        ASSERT_TRUE(platform::Files::writeFileAtomically(store, *contents, error));
    };
    const Case cases[] = {
        {"binary junk", [&](const auto& store) { rewrite(store, [](std::string& c) { c.assign(c.size(), '\xAB'); }); }},
        {"cut in half", [&](const auto& store) { rewrite(store, [](std::string& c) { c.resize(c.size() / 2); }); }},
        {"pages overwritten",
         [&](const auto& store) { rewrite(store, [](std::string& c) { c.replace(c.size() / 2, 8192, 8192, '\xAB'); }); }},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        TempFolder own;
        DeliveryStreamSettings chosen = settings();
        chosen.storeFile = own / "DeliveryStream.sqlite";
        {
            DeliveryStreamRecorder recorder(chosen);
            // This recorder ends before the file is damaged.
            saveAll(recorder, records(200, 1000));
        }
        test.damage(chosen.storeFile);
        std::error_code error;
        // The damaged bytes are read so the copy kept under the new name can be compared with
        // them.
        const auto damaged = platform::Files::readFile(chosen.storeFile, error);

        LogCapture log;
        DeliveryStreamRecorder recorder(chosen);
        sim.drain();  // the recorder opens its store on its queue
        EXPECT_EQ(log.lines().size(), 1u) << log.text();
        // The log line names the file the damaged store was moved to.
        EXPECT_NE(log.text().find("DeliveryStream.sqlite.unreadable"), std::string::npos) << log.text();
        EXPECT_EQ(platform::Files::readFile(own / "DeliveryStream.sqlite.unreadable", error), damaged)
            << "the damaged store is kept as it was";

        const auto fresh = records(3, 40, 1000);
        saveAll(recorder, fresh);
        // standIn is shared by the cases, so only records accepted after this point are compared.
        const std::size_t before = standIn.acceptedRecords().size();
        EXPECT_FALSE(submit(recorder).error);
        const auto accepted = standIn.acceptedRecords();
        EXPECT_EQ(std::vector<std::string>(accepted.begin() + static_cast<std::ptrdiff_t>(before), accepted.end()),
                  fresh);
        // After a normal upload, the line about the damage is still the only one.
        EXPECT_EQ(log.lines().size(), 1u) << "said once: " << log.text();
    }
}

TEST_F(DeliveryStreamRecorderTest, RecordsOutliveTheRecorderAndAGivenUpSubmission) {
    const auto texts = records(3);
    std::shared_ptr<Finished> pending;
    {
        DeliveryStreamRecorder recorder(settings());
        saveAll(recorder, texts);
        standIn.answerThereafter(Answer::ServerError);
        pending = watch(recorder.submitAllRecords(), recorder);
        // The submission is in a back-off when the recorder goes out of scope.
        ASSERT_TRUE(sim.waitUntil([&] { return recorder.queue().loop().nextDeadline().has_value(); }));
    }
    // The submission that waited for a retry ended with the recorder.
    EXPECT_TRUE(pending->completed);
    // Destroying the recorder cancels its waiting submission and completes the task.
    EXPECT_TRUE(pending->cancelled);

    standIn.answerThereafter(Answer::Accept);
    DeliveryStreamRecorder reopened(settings());
    // The three records are still on disk for the new recorder.
    EXPECT_EQ(reopened.diskBytesUsed(), 3 * 40u);
    EXPECT_FALSE(submit(reopened).error);
    EXPECT_EQ(standIn.acceptedRecords(), texts);
}

namespace {

// Environment variables that give the child the store path, the round and the pipe's descriptor.
// Without them the writer test skips.
constexpr const char* kWriterStoreVariable = "VEMORA_TEST_WRITER_STORE";
constexpr const char* kWriterRoundVariable = "VEMORA_TEST_WRITER_ROUND";
constexpr const char* kWriterPipeVariable = "VEMORA_TEST_WRITER_PIPE";

// The round prefix keeps records of different rounds apart in the set of reported texts.
std::string writerRecord(int round, int index) { return "round " + std::to_string(round) + " " + record(index, 120); }

// Starts this test program afresh as the writer below; the child writes to `pipe`. Not forked from this process,
// whose other threads could hold locks the child would then wait for without end.
pid_t startWriter(const std::filesystem::path& store, int round, int pipe) {
    // The child gets this process's environment plus the three writer variables.
    std::vector<std::string> environment;
    for (char** variable = environ; *variable; ++variable) environment.emplace_back(*variable);
    environment.push_back(std::string(kWriterStoreVariable) + "=" + store.string());
    environment.push_back(std::string(kWriterRoundVariable) + "=" + std::to_string(round));
    environment.push_back(std::string(kWriterPipeVariable) + "=" + std::to_string(pipe));
    std::vector<char*> envp;
    for (auto& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    // The program runs itself again from /proc/self/exe, with a filter that selects only the
    // disabled writer test.
    std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=DeliveryStreamRecorderWriter.DISABLED_SavesWithoutEnd";
    std::string disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {program.data(), filter.data(), disabled.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output goes to /dev/null, so its test output does not mix with the
    // parent's.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // Returns -1 when the spawn fails, which the caller's check on the pid catches.
    return spawned == 0 ? child : -1;
}

}  // namespace

// The writer process of the test below: saves records without end and reports each committed one through the pipe.
TEST(DeliveryStreamRecorderWriter, DISABLED_SavesWithoutEnd) {
    const char* store = std::getenv(kWriterStoreVariable);
    const char* round = std::getenv(kWriterRoundVariable);
    const char* pipe = std::getenv(kWriterPipeVariable);
    // In a normal run of the test program with disabled tests enabled, the missing variables make
    // this test skip.
    if (!store || !round || !pipe) GTEST_SKIP() << "started only by the killed-writer test";
    const int channel = std::atoi(pipe);
    const int roundNumber = std::atoi(round);
    Simulation sim;
    DeliveryStreamSettings chosen;
    chosen.credentials = DeliveryStreamStandIn::testCredentials();
    chosen.storeFile = store;
    DeliveryStreamRecorder writer(chosen);
    for (int index = 0; index < 1'000'000; ++index) {
        // The continuation runs once the save has completed and writes the index to the pipe. An
        // error or a short write ends the process with status 3, which the parent sees as not
        // killed.
        writer.saveRecord(bytes(writerRecord(roundNumber, index)), kStream)->continueWith([&](const DeliveryStreamTask& task) {
            if (task.error() || ::write(channel, &index, sizeof index) != sizeof index) ::_exit(3);
        });
        // Draining makes each save commit and report before the next one starts.
        sim.drain();
    }
    ::_exit(0);
}

// A writer process saves records without end and reports each committed one through a pipe; the test kills it
// with SIGKILL after some reports, three times over the same store. Every reported record must then be there,
// and every record there must be whole.
TEST_F(DeliveryStreamRecorderTest, AWriterKilledMidWriteLosesNoCommittedRecord) {
    const DeliveryStreamSettings chosen = settings();
    std::set<std::string> reported;

    for (int round = 0; round < 3; ++round) {
        int channel[2];
        // Both ends start as close-on-exec, then the flag is cleared on the writing end, so only
        // that end reaches the child.
        ASSERT_EQ(::pipe2(channel, O_CLOEXEC), 0);
        // Only the writing end reaches the writer.
        ASSERT_EQ(::fcntl(channel[1], F_SETFD, 0), 0);
        // The parent closes its own copy of the writing end right after. A read then sees end of
        // file if the writer exits early.
        const pid_t child = startWriter(chosen.storeFile, round, channel[1]);
        ::close(channel[1]);
        ASSERT_GT(child, 0);
        int index = -1;
        int reports = 0;
        // Reads 150, 200 and then 250 reports in the three rounds. A failed or short read ends the
        // loop early, which the report check below catches.
        while (reports < 150 + 50 * round && ::read(channel[0], &index, sizeof index) == sizeof index) {
            reported.insert(writerRecord(round, index));
            ++reports;
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(channel[0]);
        // The writer must have died by SIGKILL; ending on its own means it failed or ran out of
        // records.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer ended on its own: " << status;
        ASSERT_EQ(reports, 150 + 50 * round);
    }

    // A fresh recorder opens the store the three killed writers shared and sends everything it
    // holds.
    DeliveryStreamRecorder reader(chosen);
    EXPECT_FALSE(submit(reader).error);
    const auto delivered = standIn.acceptedRecords();
    std::set<std::string> present(delivered.begin(), delivered.end());
    // The set being as large as the list means no text was delivered twice.
    EXPECT_EQ(present.size(), delivered.size()) << "a record was delivered twice";
    for (const auto& text : reported) EXPECT_TRUE(present.count(text)) << "lost: " << text;
    for (const auto& text : delivered) {
        // A record cut by the kill would lack its "round " start or its closing newline.
        EXPECT_TRUE(text.starts_with("round ") && text.ends_with("\n")) << "not whole: " << text;
    }
    // Everything was delivered, so nothing is left on disk.
    EXPECT_EQ(reader.diskBytesUsed(), 0u);
}

TEST(DeliveryStreamSettingsTest, SettingsComeFromTheDeploymentAndTheEnvironment) {
    using Environment = std::map<std::string, std::string>;
    struct Case {
        std::string name;
        std::optional<Dictionary> info;
        Environment environment;
        std::string region, endpoint;
        std::optional<std::pair<std::string, std::string>> credentials;
        std::uint64_t diskByteLimit;
        // The interval expected when a case names none.
        double uploadInterval = 300.0;
    };
    const std::uint64_t fiveMiB = 5 * 1024 * 1024;
    const Dictionary full = {{"DeliveryStreamRegion", "eu-north-1"},
                             {"DeliveryStreamEndpoint", "http://127.0.0.1:9000"},
                             {"DeliveryStreamAccessKeyId", "AKIDFROMSETTINGS0001"},
                             {"DeliveryStreamSecretAccessKey", "settings-secret"},
                             {"DeliveryStreamDiskByteLimit", 1048576},
                             {"DeliveryStreamUploadInterval", 30}};
    // Without a deployment dictionary the defaults hold. When both credential sources are given,
    // the environment's pair wins. With only half of any pair there are no credentials. In "values
    // of other kinds" the secret is a bool and the environment gives only a key id, so no pair
    // forms. An empty endpoint, a negative limit and an interval of 0 are ignored, while 2.5 s is
    // kept.
    const std::vector<Case> cases = {
        {"nothing", std::nullopt, {}, "eu-central-1", "http://127.0.0.1:8082", std::nullopt, fiveMiB},
        {"all from the settings", full, {}, "eu-north-1", "http://127.0.0.1:9000",
         std::pair<std::string, std::string>{"AKIDFROMSETTINGS0001", "settings-secret"}, 1048576, 30.0},
        {"the environment's keys win",
         full,
         {{"VEMORA_DELIVERY_ACCESS_KEY_ID", "AKIDFROMENVIRONMENT1"},
          {"VEMORA_DELIVERY_SECRET_ACCESS_KEY", "environment-secret"}},
         "eu-north-1", "http://127.0.0.1:9000",
         std::pair<std::string, std::string>{"AKIDFROMENVIRONMENT1", "environment-secret"}, 1048576, 30.0},
        {"half a key pair is none",
         Dictionary{{"DeliveryStreamAccessKeyId", "AKIDFROMSETTINGS0001"}},
         {},
         "eu-central-1", "http://127.0.0.1:8082", std::nullopt, fiveMiB},
        {"values of other kinds are ignored",
         Dictionary{{"DeliveryStreamRegion", 1},
                    {"DeliveryStreamEndpoint", ""},
                    {"DeliveryStreamDiskByteLimit", "1000"},
                    {"DeliveryStreamUploadInterval", "30"},
                    {"DeliveryStreamSecretAccessKey", true}},
         {{"VEMORA_DELIVERY_ACCESS_KEY_ID", "AKIDFROMENVIRONMENT1"}},
         "eu-central-1", "http://127.0.0.1:8082", std::nullopt, fiveMiB},
        {"a limit that is no size is ignored", Dictionary{{"DeliveryStreamDiskByteLimit", -5}}, {}, "eu-central-1",
         "http://127.0.0.1:8082", std::nullopt, fiveMiB},
        {"an interval in fractions of a second", Dictionary{{"DeliveryStreamUploadInterval", 2.5}}, {}, "eu-central-1",
         "http://127.0.0.1:8082", std::nullopt, fiveMiB, 2.5},
        {"an interval that is no time is ignored", Dictionary{{"DeliveryStreamUploadInterval", 0}}, {}, "eu-central-1",
         "http://127.0.0.1:8082", std::nullopt, fiveMiB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto settings = DeliveryStreamSettings::fromDeployment(
            c.info ? &*c.info : nullptr, [&](const std::string& name) -> std::optional<std::string> {
                const auto found = c.environment.find(name);
                if (found == c.environment.end()) return std::nullopt;
                return found->second;
            });
        EXPECT_EQ(settings.region, c.region);
        EXPECT_EQ(settings.endpoint, c.endpoint);
        EXPECT_EQ(settings.diskByteLimit, c.diskByteLimit);
        EXPECT_EQ(settings.uploadInterval, c.uploadInterval);
        // The number of tries is 5 in every case.
        EXPECT_EQ(settings.maximumTries, 5);
        ASSERT_EQ(settings.credentials.has_value(), c.credentials.has_value());
        if (c.credentials) {
            EXPECT_EQ(settings.credentials->accessKeyId, c.credentials->first);
            EXPECT_EQ(settings.credentials->secretAccessKey, c.credentials->second);
        }
        // The store file name stays the same whatever the deployment gives.
        EXPECT_EQ(settings.storeFile.filename(), "DeliveryStream.sqlite");
    }
}

}  // namespace
