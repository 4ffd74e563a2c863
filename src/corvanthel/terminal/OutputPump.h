#pragma once
// Carries one connection's output to the view: a reader thread takes the engine's stream
// into batches (OutputBatches) and posts one call when a batch starts; the UI thread takes
// the whole batch at once, so a fast producer costs one queued call per batch, not per
// chunk.
//
// The buffer holds at most about kUnreadLimit bytes: while it is full the reader leaves
// the rest in the stream, where the engine sees it unread and stops reading the
// connection. A flood therefore waits at the server instead of in memory, and the view
// never gets more at once than it parses in a few frames' time.

#include <QObject>

#include <functional>
#include <memory>
#include <string>

#include "ssh-engine/DescriptorPump.h"
#include "ssh-engine/EventStream.h"

namespace corvanthel::shell {
class ReplyChannel;
}

namespace corvanthel::terminal {

template <class T>
class StreamReader;

class OutputPump {
 public:
  using Output = std::shared_ptr<ssh_engine::EventStream<ssh_engine::Bytes>>;
  static constexpr std::size_t kUnreadLimit = 1 << 20;

  // `feed` gets each batch and `ended` the end of the stream, on `receiver`'s thread.
  OutputPump(Output output, QObject* receiver, std::function<void(const std::string&)> feed,
             std::function<void()> ended);
  // No callback runs after this; does not wait for the reader thread.
  ~OutputPump();
  OutputPump(const OutputPump&) = delete;
  OutputPump& operator=(const OutputPump&) = delete;

 private:
  struct State;

  std::shared_ptr<State> state_;
  std::shared_ptr<corvanthel::shell::ReplyChannel> channel_;
  std::unique_ptr<StreamReader<ssh_engine::Bytes>> reader_;
};

}  // namespace corvanthel::terminal
