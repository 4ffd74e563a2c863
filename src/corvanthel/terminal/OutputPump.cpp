/*
 * Moves chunks from a reader thread to callbacks on the receiver's thread. The reader's lambdas
 * put bytes into the shared State and post `deliver()`, which drains it into `feed`; the end of
 * the stream is posted through the same channel.
 */
#include "corvanthel/terminal/OutputPump.h"

#include <string_view>

#include "corvanthel/shell/BackgroundWork.h"
#include "corvanthel/terminal/StreamReader.h"
#include "terminal-view/OutputBatches.h"

namespace corvanthel::terminal {

using terminal_view::OutputBatches;

struct OutputPump::State {
  OutputBatches batches{kUnreadLimit};
  std::function<void(const std::string&)> feed;
  std::function<void()> ended;

  // On the UI thread.
  void deliver() {
    const std::string batch = batches.take();
    if (!batches.stopped() && !batch.empty()) feed(batch);
  }
};

OutputPump::OutputPump(Output output, QObject* receiver,
                       std::function<void(const std::string&)> feed, std::function<void()> ended)
    : state_(std::make_shared<State>()),
      channel_(std::make_shared<corvanthel::shell::ReplyChannel>(receiver)) {
  state_->feed = std::move(feed);
  state_->ended = std::move(ended);
  // Both lambdas hold `state` and `channel` by shared pointer, because the detached reader thread
  // can outlive the pump.
  reader_ = std::make_unique<StreamReader<ssh_engine::Bytes>>(
      std::move(output),
      [state = state_, channel = channel_](ssh_engine::Bytes chunk) {
        const std::string_view bytes(reinterpret_cast<const char*>(chunk.data()), chunk.size());
        if (state->batches.keep(bytes) == OutputBatches::Kept::startsBatch)
          channel->post([state] { state->deliver(); });
        state->batches.waitForRoom();
      },
      [state = state_, channel = channel_] {
        channel->post([state] {
          // Bytes still waiting in the batch go to `feed` before `ended` runs.
          state->deliver();
          if (!state->batches.stopped() && state->ended) state->ended();
        });
      });
}

OutputPump::~OutputPump() {
  // Stopping first makes a `deliver()` that still runs drop its batch instead of calling `feed`.
  state_->batches.stop();
  channel_->close();
  reader_.reset();
}

}  // namespace corvanthel::terminal
