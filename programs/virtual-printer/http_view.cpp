/*
 * Serves the store's jobs over HTTP as a page, JSON, PNG pictures, a long poll and an event
 * stream. start() sets the limits, registers the handlers and binds the port before it starts the
 * listening thread. The handlers run on pool threads, or on the listening thread when the pool is
 * full. They share the job store, which does its own locking, and the atomic status byte. A
 * handler holds a job by shared pointer, so one dropped from the store meanwhile can still be
 * read. stop() closes the store first, because that is what wakes the handlers sleeping in it.
 */
#include "http_view.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>

namespace zkvp {

namespace {

using nlohmann::json;

const char *page_kind(Page::Kind k) { return k == Page::Kind::Receipt ? "receipt" : "label"; }

// Text, symbology and style appear only when they are not empty, so a client has to test for the
// key before reading it.
json mark_json(const Mark &m)
{
    json j = {{"kind", mark_kind_name(m.kind)}, {"x", m.x}, {"y", m.y}, {"width", m.width}, {"height", m.height}};
    if (!m.text.empty()) j[m.kind == Mark::Kind::Barcode || m.kind == Mark::Kind::Symbol ? "payload" : "text"] = m.text;
    // A Shape mark keeps its shape in the symbology field, so the same member goes out under
    // another key for that kind.
    if (!m.symbology.empty()) j[m.kind == Mark::Kind::Shape ? "shape" : "symbology"] = m.symbology;
    if (!m.style.empty()) j["style"] = m.style;
    return j;
}

// A job as the list shows it; `whole` adds its transcript and each page's marks.
json job_json(const Job &job, bool whole)
{
    json pages = json::array();
    // These lists run over all pages in page order and are filled for the short form too, so the
    // job list can show what was printed without carrying the marks.
    json text = json::array(), barcodes = json::array(), qr = json::array(), symbols = json::array();
    for (size_t k = 0; k < job.pages.size(); ++k) {
        const StoredPage &p = job.pages[k];
        // The index counts from 0 and is the same number the page route takes: the second page of
        // job 7 is /api/jobs/7/pages/1.png.
        json page = {{"index", k},
                     {"kind", page_kind(p.kind)},
                     {"width", p.width},
                     {"height", p.height},
                     {"png", "/api/jobs/" + std::to_string(job.id) + "/pages/" + std::to_string(k) + ".png"}};
        if (p.kind == Page::Kind::Label) page.update({{"sets", p.sets}, {"copies", p.copies}});
        json marks = json::array();
        for (const Mark &m : p.marks) {
            if (whole) marks.push_back(mark_json(m));
            if (m.kind == Mark::Kind::Text) text.push_back(m.text);
            const json symbol = {{"symbology", m.symbology}, {"payload", m.text}, {"page", k}};
            if (m.kind == Mark::Kind::Barcode) barcodes.push_back(symbol);
            // The else pairs with this test, so a QR symbol goes into qr_codes alone and each
            // other symbol into symbols. The comparison is exact.
            if (m.kind == Mark::Kind::Symbol && m.symbology == "QR") qr.push_back(symbol);
            else if (m.kind == Mark::Kind::Symbol) symbols.push_back(symbol);
        }
        if (whole) page["marks"] = std::move(marks);
        pages.push_back(std::move(page));
    }
    json j = {{"id", job.id},         {"printer", job.printer}, {"title", job.title},
              {"dialect", job.dialect}, {"profile", job.profile}, {"started_ms", job.started_ms},
              {"ended_ms", job.ended_ms}, {"bytes", job.bytes},   {"pages", std::move(pages)},
              {"text", std::move(text)}, {"barcodes", std::move(barcodes)}, {"qr_codes", std::move(qr)},
              {"symbols", std::move(symbols)}};
    if (whole) j["transcript"] = job.transcript;
    return j;
}

// A number from a query parameter, held to lo..hi; `fallback` when absent or no number.
long long param(const httplib::Request &req, const char *name, long long fallback, long long lo, long long hi)
{
    // With bounds 0..60000 and fallback 10000, "99999" gives 60000, "-5" gives 0, and "12x" gives
    // 10000.
    if (!req.has_param(name)) return fallback;
    const std::string v = req.get_param_value(name);
    char *end = nullptr;
    // A number too large for long long comes back as the type's limit, which the clamp below then
    // brings into lo..hi.
    const long long n = std::strtoll(v.c_str(), &end, 10);
    // An empty value needs its own test: its end pointer stands on the terminating zero, just as
    // after a good number.
    if (v.empty() || *end) return fallback;
    return std::max(lo, std::min(n, hi));
}

// The server's threads, with a bound on the connections waiting for one:
// beyond it the listening thread serves the connection itself, and takes no
// new one meanwhile (they wait in the kernel's backlog).
class BoundedPool final : public httplib::TaskQueue {
public:
    BoundedPool(size_t threads, int most_waiting) : pool_(threads), most_(most_waiting) {}
    void enqueue(std::function<void()> fn) override
    {
        // The counter covers connections being served as well as queued ones, since it falls only
        // when fn() returns. fetch_add gives the count before this one, so with a limit of 512 the
        // 513th connection runs right here.
        if (waiting_.fetch_add(1) >= most_) {
            fn();
            waiting_.fetch_sub(1);
            return;
        }
        pool_.enqueue([this, fn = std::move(fn)] {
            fn();
            waiting_.fetch_sub(1);
        });
    }
    void shutdown() override { pool_.shutdown(); }

private:
    httplib::ThreadPool pool_;
    const int most_;
    std::atomic<int> waiting_{0};
};

void send_json(httplib::Response &res, const json &j, int status = 200)
{
    res.status = status;
    // Printed text is whatever bytes the client sent. With the default handler dump() throws on
    // invalid UTF-8; this one puts a replacement character in its place.
    res.set_content(j.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

} // namespace

// The store and the status byte are held by reference and must outlive this object. Nothing
// listens until start().
HttpView::HttpView(JobStore &jobs, std::atomic<uint8_t> &status, std::vector<std::string> printers)
    : jobs_(jobs), status_(status), printers_(std::move(printers)), server_(std::make_unique<httplib::Server>())
{
}

// A std::thread destroyed while still joinable ends the program, so the listening thread has to be
// joined here at the latest.
HttpView::~HttpView() { stop(); }

void HttpView::stop()
{
    // This comes first because the join below waits for the handlers, and one inside wait_after()
    // could otherwise sleep on for up to kLongestWaitMs. The store stays closed afterwards. A
    // second call does no harm: the thread is no longer joinable.
    jobs_.close();
    if (server_) server_->stop();
    if (thread_.joinable()) thread_.join();
}

bool HttpView::start(const std::string &address, int port, std::string *error)
{
    // httplib takes ownership of the raw pointer and deletes the queue when listening ends.
    server_->new_task_queue = [] { return new BoundedPool(kThreads, kMostConnections); };
    server_->set_payload_max_length(kMostRequestBytes);
    // A body larger than that is refused on its header, before a byte of it is read.
    server_->set_pre_routing_handler([](const httplib::Request &req, httplib::Response &res) {
        // A request without this header passes here, and the payload limit set above applies while
        // its body is read. A length of 65536 passes, 65537 is answered with 413.
        const std::string length = req.get_header_value("Content-Length");
        if (length.empty() || std::strtoull(length.c_str(), nullptr, 10) <= kMostRequestBytes)
            return httplib::Server::HandlerResponse::Unhandled;
        // The refused body stays unread on the connection, so no further request could be told
        // apart from it.
        res.set_header("Connection", "close");
        send_json(res, {{"error", "the request body is larger than 64 KiB"}}, 413);
        return httplib::Server::HandlerResponse::Handled;
    });
    // A kept-alive connection holds its thread between requests, so idle ones are given up after 2
    // seconds.
    server_->set_keep_alive_timeout(2);
    server_->set_read_timeout(10, 0);
    server_->set_write_timeout(10, 0);
    // The handlers must be in place before the listening thread starts, as that thread reads the
    // routing tables without a lock.
    routes();
    // For port 0 this stores the port the system picked, so port() is right as soon as start()
    // returns. Either way of binding gives -1 on failure.
    port_ = port == 0 ? server_->bind_to_any_port(address) : (server_->bind_to_port(address, port) ? port : -1);
    if (port_ < 0) {
        *error = "cannot listen on " + address + ":" + std::to_string(port);
        return false;
    }
    // The server's threads take no SIGINT or SIGTERM: those stop the
    // printer, on the thread that runs it.
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGTERM);
    // A new thread inherits the signal mask of the one that creates it. Blocking around the
    // creation covers the listening thread and, through it, the pool threads it makes; there is no
    // moment in which a signal could reach them.
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // The caller gets its old mask back; without this it would no longer take the signals that
    // stop the printer.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return true;
}

void HttpView::routes()
{
    httplib::Server &s = *server_;
    s.Get("/", [](const httplib::Request &, httplib::Response &res) {
        // The page carries its script and styles inline, hence 'unsafe-inline' for both. Its
        // fetches, its event stream and the pictures come from this server and fall under 'self'.
        res.set_header("Content-Security-Policy", "default-src 'self'; img-src 'self'; style-src 'unsafe-inline'; "
                                                  "script-src 'unsafe-inline'");
        res.set_content(kLivePage, "text/html; charset=utf-8");
    });
    s.Get("/api/printer", [this](const httplib::Request &, httplib::Response &res) {
        // Each value is read on its own, so a job that ends in between may show in one and not in
        // another.
        send_json(res, {{"printers", printers_}, {"status", status_.load()}, {"jobs", jobs_.count()},
                        {"bytes", jobs_.bytes()}, {"most_jobs", JobStore::kMostJobs},
                        {"most_bytes", JobStore::kMostBytes}, {"last_id", jobs_.last_id()}});
    });
    s.Put("/api/status", [this](const httplib::Request &req, httplib::Response &res) {
        // With exceptions off, a body that is not JSON parses to a discarded value, which the
        // object test below refuses.
        const json body = json::parse(req.body, nullptr, false);
        // The order matters: reading a missing key of a const object is undefined, and the range
        // is tested only once the value is known to be an integer. So 255 passes, while 256, -1
        // and 3.0 get 400.
        if (!body.is_object() || !body.contains("status") || !body["status"].is_number_integer() ||
            body["status"].get<long long>() < 0 || body["status"].get<long long>() > 255)
            return send_json(res, {{"error", "the body must be {\"status\": 0..255}"}}, 400);
        // main() hands this same atomic to the decoder settings as live_status.
        status_ = static_cast<uint8_t>(body["status"].get<int>());
        send_json(res, {{"status", status_.load()}});
    });
    s.Get("/api/jobs", [this](const httplib::Request &req, httplib::Response &res) {
        json list = json::array();
        // Ids start at 1, so the default of 0 lists all jobs kept. The upper bound fits a long
        // long, which keeps the cast exact.
        for (const auto &j : jobs_.after(static_cast<uint64_t>(param(req, "since", 0, 0, 1LL << 62))))
            list.push_back(job_json(*j, false));
        // last_id is read after the list was taken and may already name a job that is not in it.
        // The live page therefore moves on by the ids of the jobs it received.
        send_json(res, {{"jobs", std::move(list)}, {"last_id", jobs_.last_id()}});
    });
    s.Delete("/api/jobs", [this](const httplib::Request &, httplib::Response &res) {
        jobs_.clear();
        send_json(res, {{"cleared", true}});
    });
    // At most 18 digits match, which always fit 64 bits, so stoull cannot throw for a number out
    // of range. The 9 digits of a page number below fit 32 bits in the same way.
    s.Get(R"(/api/jobs/(\d{1,18}))", [this](const httplib::Request &req, httplib::Response &res) {
        const auto job = jobs_.get(std::stoull(req.matches[1].str()));
        if (!job) return send_json(res, {{"error", "no such job"}}, 404);
        send_json(res, job_json(*job, true));
    });
    s.Get(R"(/api/jobs/(\d{1,18})/pages/(\d{1,9})\.png)", [this](const httplib::Request &req, httplib::Response &res) {
        const auto job = jobs_.get(std::stoull(req.matches[1].str()));
        const size_t k = std::stoul(req.matches[2].str());
        if (!job || k >= job->pages.size()) return send_json(res, {{"error", "no such page"}}, 404);
        const std::vector<uint8_t> &png = job->pages[k].png;
        res.set_content(std::string(png.begin(), png.end()), "image/png");
    });
    // The first job after `since`, as soon as it ends; 204 after `timeout` ms.
    s.Get("/api/wait", [this](const httplib::Request &req, httplib::Response &res) {
        // Without `since` only a job that ends after this point counts. A client that passes the
        // last id it saw also gets a job that ended between two of its requests.
        const auto since = static_cast<uint64_t>(param(req, "since", static_cast<long long>(jobs_.last_id()), 0, 1LL << 62));
        const auto timeout = std::chrono::milliseconds(param(req, "timeout", 10000, 0, kLongestWaitMs));
        const auto job = jobs_.wait_after(since, timeout);
        // Null means the time ran out or the store is closing; both give 204.
        if (!job) {
            res.status = 204;
            return;
        }
        send_json(res, job_json(*job, true));
    });
    // Server-sent events: "job" with the new job's id, as each one ends.
    s.Get("/api/events", [this](const httplib::Request &, httplib::Response &res) {
        // fetch_add returns the count before this watcher: the 16th sees 15 and stays, the 17th
        // sees 16, takes its own count back and gets 503. An accepted watcher's place is given
        // back by the callback that runs when its stream ends.
        if (watchers_.fetch_add(1) >= kMostWatchers) {
            watchers_.fetch_sub(1);
            return send_json(res, {{"error", "too many pages follow the printer"}}, 503);
        }
        // The position outlives this handler, because the provider below is called again and again
        // after it has returned. Sharing it also keeps one position if the callback is copied.
        auto last = std::make_shared<uint64_t>(jobs_.last_id());
        res.set_header("Cache-Control", "no-store");
        res.set_chunked_content_provider(
            "text/event-stream",
            [this, last](size_t, httplib::DataSink &sink) {
                // Each call sends one event. If two jobs ended together, the next call finds the
                // second at once and does not wait.
                const auto job = jobs_.wait_after(*last, std::chrono::seconds(15));
                // A line that starts with a colon is a comment to the browser and raises no event.
                // Sending one after 15 quiet seconds shows whether the client is still there.
                std::string event = ": still here\n\n";
                if (job) {
                    *last = job->id;
                    event = "event: job\ndata: " + std::to_string(job->id) + "\n\n";
                }
                // False ends the stream, which leads to the callback that frees the watcher's
                // place.
                return sink.is_writable && sink.is_writable() && sink.write(event.data(), event.size());
            },
            [this](bool) { watchers_.fetch_sub(1); });
    });
    s.set_error_handler([](const httplib::Request &, httplib::Response &res) {
        // httplib also calls this for errors the handlers answered themselves. Their JSON message
        // is kept; only an error without a body, such as an unknown path, gets one here.
        if (res.body.empty()) send_json(res, {{"error", res.status == 404 ? "not found" : "refused"}}, res.status);
    });
}

} // namespace zkvp
