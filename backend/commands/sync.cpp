// Cloud account commands. cloud_status reads the link under the shared lock; the other four never
// take it: each runs its work on a blocking thread with a connection of its own.
#include <atomic>
#include <functional>
#include <memory>

#include "core/err_line.h"
#include "framework/command.h"
#include "framework/hooks.h"
#include "framework/runtime.h"
#include "store/database.h"
#include "sync/config.h"
#include "sync/engine.h"

namespace lumaret {

namespace {

// Atomic because jobs on several threads draw from it. The number only tells jobs apart in the
// panic messages below.
std::atomic<uint64_t> g_job_ids{1};

// Runs `work` on the blocking pool and hands its outcome to `done`. An exception escaping the job
// becomes the runtime's panic description behind the command's own prefix.
template <class T>
void run_job(AppState& st, const char* panic_prefix, std::function<Result<T>()> work,
             std::function<void(Result<T>)> done) {
  // The job owns work and done, since run_job may return before it runs. The prefix is kept as a
  // bare pointer, so it must outlive the job; the callers pass string literals.
  auto job = [panic_prefix, work = std::move(work), done = std::move(done)] {
    uint64_t id = g_job_ids.fetch_add(1);
    // Empty until the work ends. The normal path and both handlers each fill it, so it holds a
    // value when it is handed on.
    std::optional<Result<T>> out;
    try {
      out.emplace(work());
    } catch (const std::exception& e) {
      // With the logout prefix, job 7 and an exception saying boom, the text is: logout thread
      // panicked: task 7 panicked with message "boom".
      out.emplace(make_error(ErrorKind::failed, std::string(panic_prefix) + "task " + std::to_string(id) +
                                                    " panicked with message \"" + e.what() + "\""));
    } catch (...) {
      out.emplace(
          make_error(ErrorKind::failed, std::string(panic_prefix) + "task " + std::to_string(id) + " panicked"));
    }
    // Called after the try block, so an exception thrown by done cannot lead to a second call of
    // done with a panic text.
    done(std::move(*out));
  };
  // Without a runtime the job runs on the calling thread, and done has been called by the time
  // run_job returns.
  if (st.runtime) {
    st.runtime->spawn_blocking(std::move(job));
  } else {
    job();
  }
}

// Wraps a body so that the connection is opened when the job runs, on the job's thread, and goes
// out of scope before run_job calls done. If opening fails, its error becomes the outcome and the
// body is not run.
template <class T, class F>
std::function<Result<T>()> with_own_connection(F body) {
  return [body = std::move(body)]() -> Result<T> {
    auto conn = open_sync_database();
    if (!conn.ok()) return conn.error();
    return body(*conn);
  };
}

// Fills the place of T in jobs that succeed without a value; unit_reply answers it as null.
struct Unit {};

Reply unit_reply(const Result<Unit>& r) { return r.ok() ? Reply::json("null") : Reply::error(r.error()); }

}  // namespace

}  // namespace lumaret

using namespace lumaret;

LUMARET_STARTUP_HOOK(SyncIsLinked, cloud_link) {
  (void)cloud_env();  // the environment's cloud settings are read once, at start
  auto linked = is_linked(*ctx.conn);
  // A failed read is passed on as an error, so it cannot be mistaken for 0, which means not
  // linked.
  if (!linked.ok()) return linked.error();
  return int64_t{*linked ? 1 : 0};
}

LUMARET_STARTUP_HOOK(PeriodicSync, periodic_sync) {
  const auto& env = cloud_env();
  // The quit wakes the loop from its wait, so that it returns and closes its connection.
  sync::PeriodicControl control;
  if (ctx.stop) {
    ctx.stop->on_request([&control] {
      // The flag is set under the mutex, so a waiter that tests it under the same mutex cannot
      // miss the wake between its test and its sleep.
      std::lock_guard lk(control.mu);
      control.stop = true;
      control.cv.notify_all();
    });
  }
  // An interval from the environment wins over the one the context brings.
  sync::periodic_sync_loop(ctx.db_path, env.sync_interval.value_or(ctx.interval), env.catchup_wait, &control);
  // The stop callback holds a reference to control, which lives on this stack frame, so it is
  // cleared before the function returns.
  if (ctx.stop) ctx.stop->clear();
  return int64_t{0};
}

LUMARET_COMMANDS(cloud) {
  t.add_sync(
      "cloud_status",
      [](CommandCall& c) {
        return c.with_db([](sql::Connection& conn) -> Result<CloudStatus> { return read_cloud_status(conn); });
      },
      Takes::db);

  t.add_async("cloud_login", [](CommandCall& c, Responder respond) {
    auto url = c.text("server_url");
    if (!url.ok()) return respond(Reply::error(url.error()));
    auto email = c.text("email");
    if (!email.ok()) return respond(Reply::error(email.error()));
    auto password = c.text("password");
    if (!password.ok()) return respond(Reply::error(password.error()));
    AppState* st = &c.state();
    run_job<sync::CloudSyncResult>(
        *st, "sync thread panicked: ",
        with_own_connection<sync::CloudSyncResult>(
            [url = *url, email = *email, password = *password](sql::Connection& conn) {
              return sync::login_and_first_sync(conn, login_server_url(url), email, password);
            }),
        [st, respond](Result<sync::CloudSyncResult> r) {
          // A failed login is answered here, and the status job below is not started.
          if (!r.ok()) return respond(Reply::error(r.error()));
          err_line("[sync] initial sync done: pushed=" + std::to_string(r->pushed) +
                   " pulled=" + std::to_string(r->pulled) + " conflicts=" + std::to_string(r->conflicts));
          for (const auto& k : r->conflict_details) err_line(sync::conflict_log_line(k));
          // The event is an extra: if emitting it throws, the exception is dropped so that the
          // login still gets its answer.
          if (!r->conflict_details.empty() && st->platform) {
            try {
              st->platform->emit("lumaret:sync-conflicts", sync::conflicts_to_json(r->conflict_details));
            } catch (...) {
            }
          }
          // The command answers with the cloud status, not the sync counts. It is read in a second
          // job with a new connection, because the login's connection is gone once this callback
          // runs. The state pointer must therefore stay valid across both jobs.
          run_job<CloudStatus>(*st, "status thread panicked: ",
                               with_own_connection<CloudStatus>([](sql::Connection& conn) -> Result<CloudStatus> {
                                 return read_cloud_status(conn);
                               }),
                               [respond](Result<CloudStatus> s) {
                                 if (!s.ok()) return respond(Reply::error(s.error()));
                                 respond(Reply::json(serialize_cloud_status(*s)));
                               });
        });
  });

  t.add_async("cloud_sync_now", [](CommandCall& c, Responder respond) {
    run_job<sync::CloudSyncResult>(
        c.state(), "sync thread panicked: ",
        // sync_now is sync_once under the command's name: a pass asked for by hand is the very pass
        // the periodic thread runs, lock and all.
        with_own_connection<sync::CloudSyncResult>([](sql::Connection& conn) { return sync::sync_now(conn); }),
        [respond](Result<sync::CloudSyncResult> r) {
          if (!r.ok()) return respond(Reply::error(r.error()));
          respond(Reply::json(sync::serialize_cloud_sync_result(*r)));
        });
  });

  t.add_async("cloud_sync_repair_repush", [](CommandCall& c, Responder respond) {
    run_job<Unit>(c.state(),
                  "sync thread panicked: ", with_own_connection<Unit>([](sql::Connection& conn) -> Result<Unit> {
                    // An error leaves the lambda here and becomes the reply; success is answered
                    // with null, as for the logout below.
                    LUMARET_TRY(sync::repair_repush(conn));
                    return Unit{};
                  }),
                  [respond](Result<Unit> r) { respond(unit_reply(r)); });
  });

  t.add_async("cloud_logout", [](CommandCall& c, Responder respond) {
    run_job<Unit>(c.state(),
                  "logout thread panicked: ", with_own_connection<Unit>([](sql::Connection& conn) -> Result<Unit> {
                    LUMARET_TRY(sync::logout(conn));
                    return Unit{};
                  }),
                  [respond](Result<Unit> r) { respond(unit_reply(r)); });
  });
}
