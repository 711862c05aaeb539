// Projects: templates and stages, completion by stage, lists, deletes, and members.
#include <gtest/gtest.h>

#include "business/people_fixture.h"
#include "business/project.h"

using namespace lumaret;
using fixture::FixedClock;

namespace {

// Each test starts from its own in-memory database that already holds contacts c1 and c2, since
// membership needs contacts that exist. The helpers run on the database's one connection, so raw
// SQL and the project functions see the same rows.
class Projects : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = fixture::people_db();
    fixture::put_contact(conn(), {.id = "c1", .nickname = "Ann"});
    fixture::put_contact(conn(), {.id = "c2", .nickname = "Bob"});
  }
  sql::Connection& conn() { return db_->unlocked_connection(); }
  static CreateProjectInput input(const std::string& tmpl, const std::string& title = "p") {
    CreateProjectInput in;
    in.user_id = "local-default";
    in.title = title;
    in.template_ = tmpl;
    return in;
  }
  // A refused insert is recorded as a failure and yields an empty Project, so the test carries on
  // instead of opening an error result.
  Project create(const std::string& tmpl, const std::string& title = "p") {
    auto p = project::insert_project(conn(), input(tmpl, title));
    EXPECT_TRUE(p.ok()) << p.error_text();
    return p.ok() ? *p : Project{};
  }
  // Only the id and the stage are set, and the other fields stay absent. The Result is returned
  // unopened, so that callers can check either the record or the error text.
  Result<Project> stage(const std::string& id, const std::string& s) {
    UpdateProjectInput in;
    in.id = id;
    in.stage = s;
    return project::update_project_fields(conn(), in);
  }
  std::unique_ptr<Database> db_;
};

TEST_F(Projects, TemplatesAndFirstStages) {
  struct Case {
    const char* tmpl;
    const char* first;
    size_t stages;
  } cases[] = {{"general", "待启动", 4}, {"sales", "线索", 6}, {"product_dev", "立项", 6}};
  for (const auto& k : cases) {
    Project p = create(k.tmpl);
    EXPECT_EQ(p.stage, k.first);
    // No clock is pinned here, so the two stamps agree reliably only if the insert takes one
    // reading for both.
    EXPECT_EQ(p.created_at, p.updated_at);
    EXPECT_EQ(project::template_stages(k.tmpl)->size(), k.stages);
  }
  EXPECT_EQ(project::template_stages("event_prep").error_text(), "unknown template: event_prep");
  // The insert passes on the text of template_stages behind its own "Invalid parameter name: "
  // prefix.
  EXPECT_EQ(project::insert_project(conn(), input("event_prep")).error_text(),
            "Invalid parameter name: unknown template: event_prep");
  // The three templates of the table gave one row each; the refused event_prep left none.
  EXPECT_EQ(conn().query_int("SELECT COUNT(*) FROM Project").value(), 3);
}

TEST_F(Projects, StageChangesDriveCompletedAt) {
  // The FixedClock built last is the one in force. Its destructor clears the pin instead of
  // restoring the one before, so these objects share one scope and advance the day step by step.
  FixedClock clock("2024-06-01T00:00:00.000Z");
  Project g = create("general");
  FixedClock t1("2024-06-02T00:00:00.000Z");
  EXPECT_EQ(stage(g.id, "已完成")->completed_at, "2024-06-02T00:00:00.000Z");
  FixedClock t2("2024-06-03T00:00:00.000Z");
  // Entering the final stage again a day later keeps the stamp of June 2: completed_at records
  // when the project was first completed.
  EXPECT_EQ(stage(g.id, "已完成")->completed_at, "2024-06-02T00:00:00.000Z") << "already set: kept";
  UpdateProjectInput title;
  title.id = g.id;
  title.title = "only title";
  // An update without a stage leaves completed_at alone, while updated_at still moves to June 3.
  auto t = project::update_project_fields(conn(), title);
  EXPECT_EQ(t->completed_at, "2024-06-02T00:00:00.000Z");
  EXPECT_EQ(t->updated_at, "2024-06-03T00:00:00.000Z");
  // Going back to a stage that is not final clears completed_at.
  EXPECT_FALSE(stage(g.id, "进行中")->completed_at);

  Project s = create("sales");
  // The sales template has two final stages, one for a lost deal and one for a won deal. Going
  // back to 沟通 before each makes it a fresh entry, so the second cannot pass on the stamp left by
  // the first.
  for (const char* terminal : {"丢单", "中标"}) {
    EXPECT_TRUE(stage(s.id, "沟通").ok());
    EXPECT_TRUE(stage(s.id, terminal)->completed_at) << terminal;
  }
  // 报价 is not final, so the stage alone would clear the stamp that 中标 left. A completed_at given
  // by the caller takes precedence over that rule.
  UpdateProjectInput given;
  given.id = s.id;
  given.stage = "报价";
  given.completed_at = "2024-01-01T00:00:00.000Z";
  EXPECT_EQ(project::update_project_fields(conn(), given)->completed_at, "2024-01-01T00:00:00.000Z");

  // 线索 is a real stage, but of the sales template. A stage is checked against the template stored
  // with the project, and a refusal leaves the row at 进行中.
  auto bad = stage(g.id, "线索");
  EXPECT_EQ(bad.error_text(), "Invalid parameter name: stage '线索' is not valid for template 'general'");
  EXPECT_EQ(project::find_project(conn(), g.id)->stage, "进行中");

  // The insert refuses unknown templates, so plain SQL plants one. The update then fails with a
  // message of its own that names the stored project, even though the stage asked for is the
  // current one.
  fixture::exec(conn(), "UPDATE Project SET template = 'odd' WHERE id = '" + g.id + "'");
  EXPECT_EQ(stage(g.id, "进行中").error_text(), "Invalid parameter name: unknown template in stored project: odd");
}

TEST_F(Projects, ListDeleteAndMembers) {
  FixedClock clock("2024-06-01T00:00:00.000Z");
  Project a = create("general", "a");
  Project b = create("sales", "b");
  UpdateProjectInput arch;
  arch.id = b.id;
  arch.archived_at = "2024-06-01T00:00:00.000Z";
  ASSERT_TRUE(project::update_project_fields(conn(), arch).ok());
  // With a live and b archived, an absent filter and "false" count only a, "true" only b, and
  // "all" both. "1" with general finds nothing, because a is not archived and b is a sales
  // project. A limit of 0 means no rows, not no limit.
  struct Case {
    std::optional<std::string> archived;
    std::optional<std::string> tmpl;
    std::optional<int64_t> limit;
    size_t want;
  } cases[] = {{std::nullopt, std::nullopt, std::nullopt, 1},
               {"false", std::nullopt, std::nullopt, 1},
               {"all", std::nullopt, std::nullopt, 2},
               {"true", std::nullopt, std::nullopt, 1},
               {"1", "general", std::nullopt, 0},
               {"all", std::nullopt, 0, 0}};
  for (const auto& k : cases) {
    ListProjectsParams p;
    p.user_id = "local-default";
    p.template_ = k.tmpl;
    p.archived = k.archived;
    p.limit = k.limit;
    EXPECT_EQ(project::query_projects(conn(), p)->size(), k.want);
  }

  // The clock moves a second between the two members, which gives the list's order by added_at
  // something to sort on.
  FixedClock t1("2024-06-01T00:00:01.000Z");
  auto m = project::upsert_project_contact(conn(), a.id, "c1", "负责人");
  ASSERT_TRUE(m.ok()) << m.error_text();
  FixedClock t2("2024-06-01T00:00:02.000Z");
  ASSERT_TRUE(project::upsert_project_contact(conn(), a.id, "c2", std::nullopt).ok());
  // Adding c1 again replaces its role but keeps the first added_at, so c1 stays at second 1 and is
  // listed after c2 from second 2.
  auto again = project::upsert_project_contact(conn(), a.id, "c1", "顾问");
  EXPECT_EQ(again->role, "顾问");
  EXPECT_EQ(again->added_at, m->added_at);
  auto members = project::list_contacts_of_project(conn(), a.id);
  ASSERT_TRUE(members.ok()) << members.error_text();
  ASSERT_EQ(members->size(), 2u);
  EXPECT_EQ((*members)[0].contact.id, "c2") << "newest first";
  EXPECT_EQ((*members)[1].role, "顾问");
  EXPECT_EQ(project::upsert_project_contact(conn(), "nope", "c1", std::nullopt).error_text(),
            "Invalid parameter name: project nope not found: Query returned no rows");
  EXPECT_EQ(project::upsert_project_contact(conn(), a.id, "nobody", std::nullopt).error_text(),
            "Invalid parameter name: contact nobody not found");
  ASSERT_TRUE(project::remove_project_contact(conn(), a.id, "c2").ok());
  // Removing a member who is no longer there succeeds as well.
  EXPECT_TRUE(project::remove_project_contact(conn(), a.id, "c2").ok());

  fixture::exec(conn(),
                "INSERT INTO Action (id, user_id, title, status, priority, project_id, created_at, updated_at) VALUES "
                "('act', 'local-default', 't', 'todo', 0, '" +
                    a.id + "', 'x', 'x')");
  fixture::exec(conn(),
                "INSERT INTO Event (id, user_id, title, event_type, start_at, project_id, created_at, updated_at) "
                "VALUES ('ev', 'local-default', 't', '会议', '2024-06-02T00:00:00.000Z', '" +
                    a.id + "', 'x', 'x')");
  FixedClock t3("2024-06-01T00:00:03.000Z");
  ASSERT_TRUE(project::soft_delete_project(conn(), a.id).ok());
  // Both rows began with updated_at 'x', so the new stamp shows that the delete wrote to them.
  // IFNULL is needed because in SQL a NULL joined with text gives NULL.
  for (const auto& [table, id] : {std::pair{"Action", "act"}, std::pair{"Event", "ev"}}) {
    EXPECT_EQ(fixture::text_of(conn(),
                               std::string("SELECT IFNULL(project_id, 'detached') || ' ' || updated_at FROM ") + table +
                                   " WHERE id = ?1",
                               id),
              "detached 2024-06-01T00:00:03.000Z")
        << table;
  }
  EXPECT_EQ(project::find_project(conn(), a.id).error_text(), sql::kNoRows);
  EXPECT_EQ(stage(a.id, "进行中").error_text(), sql::kNoRows);
  // c2 was removed by hand above; c1's membership went with the project.
  EXPECT_EQ(conn().query_int("SELECT COUNT(*) FROM ProjectContact").value(), 0);
  EXPECT_TRUE(project::soft_delete_project(conn(), a.id).ok());
  EXPECT_TRUE(project::list_contacts_of_project(conn(), "missing")->empty());
  // A deleted project takes no members, and a deleted contact becomes none.
  EXPECT_EQ(project::upsert_project_contact(conn(), a.id, "c1", std::nullopt).error_text(),
            "Invalid parameter name: project " + a.id + " not found: Query returned no rows");
  // A live project is needed here, as the deleted one would be refused before the contact is
  // looked at.
  Project live = *project::insert_project(
      conn(), {.user_id = "local-default", .title = "b", .template_ = "general", .start_at = {}, .due_at = {}});
  fixture::exec(conn(), "UPDATE Contact SET deleted_at = 'x' WHERE id = 'c1'");
  EXPECT_EQ(project::upsert_project_contact(conn(), live.id, "c1", std::nullopt).error_text(),
            "Invalid parameter name: contact c1 not found");
  EXPECT_EQ(conn().query_int("SELECT COUNT(*) FROM ProjectContact").value(), 0);
}

}  // namespace
