#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/QueuedFileWriter.h"
#include "support/Simulation.h"

using platform::DispatchQueue;
using platform::QueuedFileWriter;
using testing_support::Simulation;

namespace {

// What the writer was asked to write, in order; writes fail while `failing` holds.
struct Disk {
    std::vector<std::string> writes;
    bool failing = false;

    QueuedFileWriter::Write write() {
        return [this](const std::string& contents) {
            writes.push_back(contents);
            return !failing;
        };
    }
};

}  // namespace

// The caller never writes: the worker writes the newest contents once, however many came before it ran.
TEST(QueuedFileWriter, ABurstOfChangesIsOneWriteOfTheNewestOnTheWorker) {
    Simulation sim;
    Disk disk;
    QueuedFileWriter writer(disk.write());
    writer.submit("1");
    writer.submit("2");
    writer.submit("3");
    EXPECT_TRUE(disk.writes.empty()) << "nothing is written on the caller's thread";
    sim.drain();
    EXPECT_EQ(disk.writes, std::vector<std::string>{"3"});

    writer.submit("4");
    sim.drain();
    EXPECT_EQ(disk.writes, (std::vector<std::string>{"3", "4"}));
    EXPECT_TRUE(writer.flush());
    EXPECT_EQ(disk.writes.size(), 2u) << "a flush with nothing new writes nothing";
}

// flush() and the destructor write what the worker has not, on the calling thread: nothing is lost at the end.
TEST(QueuedFileWriter, FlushAndTheEndWriteWhatIsStillQueued) {
    Simulation sim;
    Disk disk;
    {
        QueuedFileWriter writer(disk.write());
        EXPECT_TRUE(writer.flush()) << "nothing submitted: the file holds it all";
        writer.submit("a");
        EXPECT_TRUE(writer.flush());
        EXPECT_EQ(disk.writes, std::vector<std::string>{"a"});
        sim.drain();
        EXPECT_EQ(disk.writes.size(), 1u) << "the worker finds it written";

        writer.submit("b");
        // Gone before the worker ran.
    }
    EXPECT_EQ(disk.writes, (std::vector<std::string>{"a", "b"}));
}

// Once the worker has ended, what it still held is written and its queue is gone; each later change is written
// at once on the caller's thread.
TEST(QueuedFileWriter, AfterTheWorkerEndsEachChangeIsWrittenOnTheCaller) {
    Simulation sim;
    Disk disk;
    const auto queues = DispatchQueue::allQueueLoops().size();
    QueuedFileWriter writer(disk.write());
    writer.submit("a");
    EXPECT_EQ(DispatchQueue::allQueueLoops().size(), queues + 1);
    writer.endWorker();
    EXPECT_EQ(disk.writes, std::vector<std::string>{"a"});
    EXPECT_EQ(DispatchQueue::allQueueLoops().size(), queues);

    writer.submit("b");
    writer.submit("c");
    EXPECT_EQ(disk.writes, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(writer.flush());
    EXPECT_EQ(disk.writes.size(), 3u);
}

// A failed write is not tried again by the worker on its own (one report per change); flush() tries it again and
// says whether the file holds the newest contents.
TEST(QueuedFileWriter, AFailedWriteIsTriedAgainByFlushOrTheNextChange) {
    Simulation sim;
    Disk disk;
    QueuedFileWriter writer(disk.write());
    disk.failing = true;
    writer.submit("x");
    sim.drain();
    sim.drain();
    EXPECT_EQ(disk.writes, std::vector<std::string>{"x"});
    EXPECT_FALSE(writer.flush());
    EXPECT_EQ(disk.writes, (std::vector<std::string>{"x", "x"}));

    disk.failing = false;
    EXPECT_TRUE(writer.flush());
    EXPECT_EQ(disk.writes, (std::vector<std::string>{"x", "x", "x"}));

    disk.failing = true;
    writer.submit("y");
    sim.drain();
    disk.failing = false;
    writer.submit("z");
    sim.drain();
    EXPECT_EQ(disk.writes.back(), "z");
    EXPECT_TRUE(writer.flush());
    EXPECT_EQ(disk.writes.size(), 5u);
}
