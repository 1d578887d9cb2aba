// Serves the embedded page and the real backend over loopback HTTP, so browser tests can drive the
// same page against the same dispatcher as the window. Never part of the program.
//
//   zvt-testserver [--port N] [--site URL] [--ca-file PEM] [--key-id ID] [--public-key BASE64]
//
// The first line on standard output is the base address, "http://127.0.0.1:PORT".

#include <httplib.h>
#include <sodium.h>

#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "commands/invoke.h"
#include "shell/assets.h"
#include "shell/csp.h"
#include "testserver_backend.h"

namespace {

struct Options {
  int port = 0;
  zvt_testserver::SiteOptions site;
};

// Each flag takes its value from the next argument. A flag left at the end with no value, an
// unknown flag, an unreadable CA file or a bad port makes this return nullopt, which main turns
// into the usage text and exit code 2. A repeated flag keeps its last value.
std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (i + 1 >= argc) return std::nullopt;
    const std::string value = argv[++i];
    if (name == "--port") {
      // from_chars must use up the whole text, so "80x" or an empty value fails. Only 0 to 65535
      // passes, and 0 tells main to bind whatever free port the system gives.
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), options.port);
      if (ec != std::errc() || end != value.data() + value.size() || options.port < 0 || options.port > 65535) {
        return std::nullopt;
      }
    } else if (name == "--site") {
      options.site.base_url = value;
    } else if (name == "--ca-file") {
      // The file is read whole, as bytes, into root_certificates. Its PEM content is not checked
      // here.
      std::ifstream in(value, std::ios::binary);
      if (!in) return std::nullopt;
      std::ostringstream text;
      text << in.rdbuf();
      options.site.root_certificates = text.str();
    } else if (name == "--key-id") {
      options.site.key_id = value;
    } else if (name == "--public-key") {
      options.site.public_key = value;
    } else {
      return std::nullopt;
    }
  }
  return options;
}

// Server-sent events to every open /events stream.
class EventHub {
 public:
  // Each client has its own queue, so a frame published while that client's stream is busy writing
  // waits there. A client sees no frames published before it joined.
  struct Client {
    std::deque<std::string> queue;
  };

  std::shared_ptr<Client> join() {
    std::lock_guard lock(mutex_);
    clients_.push_back(std::make_shared<Client>());
    return clients_.back();
  }

  void leave(const std::shared_ptr<Client>& client) {
    std::lock_guard lock(mutex_);
    std::erase(clients_, client);
  }

  // The frame is formatted once and copied into every joined client's queue under the lock. All
  // waiting next() calls are then woken. With no clients joined, the frame goes nowhere.
  void publish(std::string_view event, std::string_view payload) {
    std::string frame = "event: " + std::string(event) + "\ndata: " + std::string(payload) + "\n\n";
    std::lock_guard lock(mutex_);
    for (auto& c : clients_) c->queue.push_back(frame);
    changed_.notify_all();
  }

  // The next frame for this client, or a keep-alive comment after a quiet while.
  std::string next(const std::shared_ptr<Client>& client) {
    std::unique_lock lock(mutex_);
    // The predicate covers spurious wakeups. The wait ends when this client's queue holds a frame
    // or after 5 seconds, whichever is first.
    changed_.wait_for(lock, std::chrono::seconds(5), [&] { return !client->queue.empty(); });
    // ":" starts an SSE comment line, which the browser ignores. It keeps the stream writing, so a
    // closed connection shows up as a failed sink.write in the /events provider.
    if (client->queue.empty()) return ":\n\n";
    std::string frame = std::move(client->queue.front());
    client->queue.pop_front();
    return frame;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::shared_ptr<Client>> clients_;
};

// Either the command's JSON reply (ok) or its error text. The /ipc handler maps these to 200 or
// 400.
struct Outcome {
  bool ok = false;
  std::string text;
};

}  // namespace

// Order matters here: options, sodium_init before the backend starts, bind, and only then print
// the origin. Whoever reads the first stdout line can connect at once.
int main(int argc, char** argv) {
  const auto options = parse_options(argc, argv);
  if (!options) {
    std::cerr << "usage: zvt-testserver [--port N] [--site URL] [--ca-file PEM] [--key-id ID] [--public-key BASE64]\n";
    return 2;
  }
  if (sodium_init() < 0) return 1;
  const auto backend = zvt_testserver::start_backend(options->site);

  httplib::Server server;
  // With port 0, bind_to_any_port binds and returns the chosen port, or -1 on failure. With a
  // given port, the bind happens in the check below. Either way host, origin and the policy use
  // the real port.
  const int port = options->port == 0 ? server.bind_to_any_port("127.0.0.1") : options->port;
  if (port < 0 || (options->port != 0 && !server.bind_to_port("127.0.0.1", port))) {
    std::cerr << "zvt-testserver: cannot listen on 127.0.0.1:" << options->port << "\n";
    return 1;
  }
  const std::string host = "127.0.0.1:" + std::to_string(port);
  const std::string origin = "http://" + host;
  const std::string policy = shell::content_security_policy(origin);
  auto hub = std::make_shared<EventHub>();

  // Another site's page (or a rebinding name) must not reach the backend through this server.
  server.set_pre_routing_handler([host, origin](const httplib::Request& req, httplib::Response& res) {
    const bool host_ok = req.get_header_value("Host") == host;
    const bool origin_ok = !req.has_header("Origin") || req.get_header_value("Origin") == origin;
    if (host_ok && origin_ok) return httplib::Server::HandlerResponse::Unhandled;
    res.status = 403;
    res.set_content("forbidden", "text/plain; charset=utf-8");
    return httplib::Server::HandlerResponse::Handled;
  });

  // The handler thread blocks on the future until the command calls one of the responder's two
  // callbacks. The promise is held by shared_ptr, so those callbacks stay valid after this handler
  // returns. If invoke returns false, no command took the name and the future is never waited on.
  // Events a command emits go to every /events stream, not just the caller's.
  server.Post(R"(/ipc/([^/]+))", [&backend, hub](const httplib::Request& req, httplib::Response& res) {
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto settled = promise->get_future();
    commands::Responder responder{
        [promise](std::string json) { promise->set_value({true, std::move(json)}); },
        [promise](std::string error) { promise->set_value({false, std::move(error)}); },
    };
    commands::EventSink events = [hub](std::string_view event, std::string payload) { hub->publish(event, payload); };
    const std::string name = req.matches[1];
    Outcome outcome;
    if (backend.invoke(name, req.body, std::move(responder), std::move(events))) {
      outcome = settled.get();
    } else {
      outcome = {false, commands::not_found_text(name)};
    }
    res.status = outcome.ok ? 200 : 400;
    res.set_content(outcome.text, outcome.ok ? "application/json" : "text/plain; charset=utf-8");
  });

  // httplib calls the provider again and again. Each call blocks in next() for up to 5 seconds and
  // writes one frame. The stream ends when a write fails. The release callback then removes the
  // client, so publish stops queuing for it.
  server.Get("/events", [hub](const httplib::Request&, httplib::Response& res) {
    auto client = hub->join();
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [hub, client](std::size_t, httplib::DataSink& sink) {
          const std::string frame = hub->next(client);
          return sink.write(frame.data(), frame.size());
        },
        [hub, client](bool) { hub->leave(client); });
  });

  // Every other GET is looked up among the embedded assets, using the policy built for this
  // origin. A miss becomes 404 with the resolver's text.
  server.Get(R"(/.*)", [policy](const httplib::Request& req, httplib::Response& res) {
    auto response = shell::resolve_asset(shell::embedded_assets(), shell::uri_path(req.target), policy);
    if (!response) {
      res.status = 404;
      res.set_content(response.error().text, "text/plain; charset=utf-8");
      return;
    }
    if (response->csp) res.set_header("Content-Security-Policy", *response->csp);
    res.set_header("Cache-Control", "no-store");
    res.set_content(response->body, response->mime);
  });

  // std::endl flushes, so the parent sees the address before listen_after_bind starts blocking.
  std::cout << origin << std::endl;
  return server.listen_after_bind() ? 0 : 1;
}
