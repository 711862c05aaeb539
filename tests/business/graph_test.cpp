/*
 * Checks the entity graph, a centre record with its direct neighbours, that build_entity_graph
 * reads from a database filled by plain SQL. Tests that need records build a GraphDb of their own,
 * so a change to the seed stays inside one test. GraphDb::graph asks for a graph, and neighbours
 * checks its shape and flattens it to one string, so that a missing, extra or misplaced neighbour
 * shows as a text difference. The trimming of labels is tested on its own, without a database.
 */
#include "business/graph.h"

#include <gtest/gtest.h>

#include "people_fixture.h"

using namespace lumaret;
using namespace lumaret::fixture;

namespace {

// Owner of the seeded rows that may show. kSeed is a raw string that repeats the value as a
// literal, so a change here must be made there too.
const std::string kUser = "local-default";

// Records of every kind, written with plain SQL. Ids tell what a row is: "x" in an id marks a row
// that must never show (archived, deleted or another user's).
const char* const kSeed = R"SQL(
INSERT INTO User (id, updated_at) VALUES ('u2', 'x');
INSERT INTO Contact (id, user_id, nickname, importance, created_at, updated_at) VALUES
  ('c1', 'local-default', '  老王 ', 1, 'x', 'x'),
  ('c-blank', 'local-default', ' ' || char(12288) || char(160), 1, 'x', 'x'),
  ('c-null', 'local-default', NULL, 1, 'x', 'x'),
  ('cx-archived', 'local-default', 'a', 1, 'x', 'x'),
  ('cx-deleted', 'local-default', 'd', 1, 'x', 'x'),
  ('cx-other', 'u2', 'o', 1, 'x', 'x');
UPDATE Contact SET archived_at = 'x' WHERE id = 'cx-archived';
UPDATE Contact SET deleted_at = 'x' WHERE id = 'cx-deleted';
INSERT INTO Tag (id, user_id, name) VALUES ('t1', 'local-default', '老同学圈'), ('tx-deleted', 'local-default', 'd');
UPDATE Tag SET deleted_at = 'x' WHERE id = 'tx-deleted';
INSERT INTO ContactTag (user_id, contact_id, tag_id) VALUES
  ('local-default', 'c1', 't1'), ('local-default', 'c-blank', 't1'), ('local-default', 'c-null', 't1'),
  ('local-default', 'cx-archived', 't1'), ('local-default', 'cx-deleted', 't1'), ('u2', 'cx-other', 't1');
INSERT INTO Project (id, user_id, title, template, stage, updated_at) VALUES
  ('p1', 'local-default', '大项目', 'general', 's', 'x'),
  ('px-archived', 'local-default', 'a', 'general', 's', 'x'),
  ('px-other-link', 'local-default', 'o', 'general', 's', 'x');
UPDATE Project SET archived_at = 'x' WHERE id = 'px-archived';
INSERT INTO ProjectContact (user_id, project_id, contact_id) VALUES
  ('local-default', 'p1', 'c1'), ('local-default', 'px-archived', 'c1'), ('u2', 'px-other-link', 'c1'),
  ('local-default', 'p1', 'c-blank'), ('local-default', 'p1', 'c-null'), ('local-default', 'p1', 'cx-deleted');
INSERT INTO Event (id, user_id, title, event_type, contact_id, project_id, created_at, updated_at) VALUES
  ('e1', 'local-default', '周会', 'meeting', 'c1', 'p1', 'x', 'x'),
  ('e2', 'local-default', '', 'meeting', 'c1', NULL, 'x', 'x'),
  ('e-arch-contact', 'local-default', '无人', 'meeting', 'cx-archived', NULL, 'x', 'x'),
  ('e-null-contact', 'local-default', '老联系人', 'meeting', 'c-null', NULL, 'x', 'x'),
  ('ex-archived', 'local-default', 'a', 'meeting', 'c1', 'p1', 'x', 'x'),
  ('ex-deleted', 'local-default', 'd', 'meeting', 'c1', 'p1', 'x', 'x');
UPDATE Event SET archived_at = 'x' WHERE id = 'ex-archived';
UPDATE Event SET deleted_at = 'x' WHERE id = 'ex-deleted';
INSERT INTO Action (id, user_id, title, contact_id, project_id, updated_at) VALUES
  ('a1', 'local-default', '报价', 'c-blank', 'p1', 'x'),
  ('a2', 'local-default', '回访', NULL, NULL, 'x'),
  ('ax-archived', 'local-default', 'a', 'c1', 'p1', 'x');
UPDATE Action SET archived_at = 'x' WHERE id = 'ax-archived';
INSERT INTO Interaction (id, user_id, contact_id, action_id, event_id, occurred_at, summary) VALUES
  ('i1', 'local-default', 'c1', 'a1', 'e1', 'x', ' 见面 '),
  ('i2', 'local-default', 'c1', 'a1', 'e1', 'x', '   '),
  ('i3', 'local-default', 'c1', NULL, NULL, 'x', '电话'),
  ('i-null', 'local-default', 'c-null', 'a2', 'ex-archived', 'x', ''),
  ('ix-deleted', 'local-default', 'c1', 'a2', 'e1', 'x', 'd');
UPDATE Interaction SET deleted_at = 'x' WHERE id = 'ix-deleted';
INSERT INTO Note (id, user_id, title, body, created_at, updated_at) VALUES
  ('n1', 'local-default', '纪要', '', 'x', 'x'),
  ('n-empty', 'local-default', '', '', 'x', 'x'),
  ('nx-archived', 'local-default', 'a', '', 'x', 'x'),
  ('nx-deleted', 'local-default', 'd', '', 'x', 'x'),
  ('nx-other', 'u2', 'o', '', 'x', 'x');
UPDATE Note SET archived_at = 'x' WHERE id = 'nx-archived';
UPDATE Note SET deleted_at = 'x' WHERE id = 'nx-deleted';
INSERT INTO NoteEntity (id, note_id, user_id, entity_type, entity_id) VALUES
  ('l1', 'n1', 'local-default', 'contact', 'c1'),
  ('l2', 'n1', 'local-default', 'event', 'ex-archived'),
  ('l3', 'n1', 'local-default', 'project', 'p1'),
  ('l4', 'n1', 'local-default', 'contact', 'c-blank'),
  ('l5', 'n1', 'local-default', 'contact', 'c-null'),
  ('l6', 'n1', 'local-default', 'interaction', 'i2'),
  ('l7', 'n1', 'local-default', 'action', 'missing'),
  ('l8', 'n1', 'local-default', 'event', 'e1'),
  ('l9', 'n1', 'local-default', 'action', 'a1'),
  ('l10', 'n1', 'local-default', 'contact', 'cx-other'),
  ('m1', 'n-empty', 'local-default', 'interaction', 'i1'),
  ('m2', 'nx-archived', 'local-default', 'contact', 'c1'),
  ('m3', 'nx-other', 'u2', 'contact', 'c1'),
  ('m4', 'n-empty', 'local-default', 'event', 'e1'),
  ('m5', 'n-empty', 'local-default', 'action', 'a1'),
  ('m6', 'n-empty', 'local-default', 'project', 'p1');
)SQL";

// A seeded database for one test. db must be declared before c, because members are initialised in
// declaration order and c is taken from db.
struct GraphDb {
  std::unique_ptr<Database> db = people_db();
  sql::Connection& c = db->unlocked_connection();
  // The seed inserts a row before the rows that point at it, users before contacts and contacts
  // before events, because people_db enforces foreign keys.
  GraphDb() { exec(c, kSeed); }

  // nullopt without a test failure means that the query worked but this user has no such centre.
  // An error gives nullopt too, but has failed the test by then.
  std::optional<EntityGraphResponse> graph(const std::string& type, const std::string& id,
                                           const std::string& user = kUser) {
    auto r = graph::build_entity_graph(c, user, type, id);
    EXPECT_TRUE(r.ok()) << r.error_text();
    return r.ok() ? *r : std::nullopt;
  }
};

// The neighbours as "relation:type:id=label", in order, after checking the invariants.
std::string neighbours(const EntityGraphResponse& g) {
  // One edge for each node besides the centre. These are EXPECT checks because gtest's ASSERT
  // macros return without a value, which a function returning a string does not allow.
  EXPECT_EQ(g.nodes.size(), g.edges.size() + 1);
  EXPECT_EQ(g.depth, 1u);
  EXPECT_TRUE(g.nodes.at(0).is_center);
  std::string out;
  for (size_t k = 0; k < g.edges.size(); ++k) {
    const auto& e = g.edges[k];
    // Node 0 is the centre, so edge k belongs to node k + 1. Project p1 has 7 edges and 8 nodes,
    // and edge 0 pairs with node 1, the contact c-blank.
    const auto& n = g.nodes[k + 1];
    // Edges run outwards from the centre whatever the relation is called: event_attendee goes from
    // contact to event around c1, and from event to contact around e1.
    EXPECT_EQ(e.from_type, g.center_type);
    EXPECT_EQ(e.from_id, g.center_id);
    EXPECT_EQ(e.to_id, n.id);
    EXPECT_EQ(e.to_type, n.entity_type);
    EXPECT_FALSE(n.is_center);
    EXPECT_FALSE(n.subtitle || e.label);
    // The label goes in unchanged, so outer blanks that were not trimmed and empty labels stay
    // visible in the result, as the interaction centres below rely on.
    out += (out.empty() ? "" : " ") + e.relation + ":" + e.to_type + ":" + e.to_id + "=" + n.label;
  }
  return out;
}

// White space is cut from the two ends alone, so the blank inside "老 王" stays. Empty text, text
// with nothing left after the cut and a missing value all give the placeholder passed in.
TEST(GraphLabel, TrimsUnicodeWhiteSpaceOrPutsThePlaceholder) {
  struct Case {
    std::optional<std::string> text;
    std::string want;
  } cases[] = {
      {"老王", "老王"},
      {"  老 王\t\n", "老 王"},
      {"\u3000老王\u00a0", "老王"},
      {"\u2003\u2028x\u205f\u0085", "x"},
      {"\u200b", "\u200b"},  // a zero-width space is no white space
      {"", "(p)"},
      {" \u3000\u00a0\r\v\f", "(p)"},
      {std::nullopt, "(p)"},
  };
  for (const auto& k : cases) EXPECT_EQ(graph::label_or_placeholder(k.text, "(p)"), k.want) << k.text.value_or("-");
}

// A centre is found when the type is spelled exactly and the row belongs to the user and is
// neither archived nor deleted. An unknown type or an empty user is a plain "not found", not an
// error. A centre without a usable label gets "(untitled)" whatever its kind, even interaction i2,
// which reads "(no summary)" as a neighbour of c1.
TEST(GraphCentre, OnlyLiveCentresOfTheUser) {
  GraphDb t;
  struct Case {
    std::string type, id, user;
    bool found;
    std::string label;
  } cases[] = {
      {"contact", "c1", kUser, true, "老王"},
      {"contact", "c-blank", kUser, true, "(untitled)"},
      {"contact", "c-null", kUser, true, "(untitled)"},
      {"tag", "t1", kUser, true, "老同学圈"},
      {"project", "p1", kUser, true, "大项目"},
      {"event", "e2", kUser, true, "(untitled)"},
      {"action", "a1", kUser, true, "报价"},
      {"interaction", "i2", kUser, true, "(untitled)"},
      {"note", "n1", kUser, true, "纪要"},
      {"contact", "cx-archived", kUser, false, ""},
      {"contact", "cx-deleted", kUser, false, ""},
      {"contact", "cx-other", kUser, false, ""},
      {"contact", "c1", "", false, ""},
      {"contact", "c1", "u2", false, ""},
      {"tag", "tx-deleted", kUser, false, ""},
      {"project", "px-archived", kUser, false, ""},
      {"event", "ex-archived", kUser, false, ""},
      {"event", "ex-deleted", kUser, false, ""},
      {"action", "ax-archived", kUser, false, ""},
      {"interaction", "ix-deleted", kUser, false, ""},
      {"note", "nx-archived", kUser, false, ""},
      {"note", "nx-deleted", kUser, false, ""},
      {"Contact", "c1", kUser, false, ""},
      {" contact", "c1", kUser, false, ""},
      {"people", "c1", kUser, false, ""},
  };
  for (const auto& k : cases) {
    auto g = t.graph(k.type, k.id, k.user);
    ASSERT_EQ(g.has_value(), k.found) << k.type << " " << k.id;
    if (!g) continue;
    EXPECT_EQ(g->center_type, k.type);
    EXPECT_EQ(g->center_id, k.id);
    EXPECT_EQ(g->nodes[0].id, k.id);
    EXPECT_EQ(g->nodes[0].entity_type, k.type);
    EXPECT_EQ(g->nodes[0].label, k.label) << k.type << " " << k.id;
  }
}

// Groups come in their fixed order; inside a group by id, and a note's links in the order it lists them.
TEST(GraphNeighbours, EveryCentreKindInGroupOrder) {
  // The seed ties rows that must not show to the same centres. c1 is linked to p1, to an archived
  // project, and to px-other-link through a row owned by u2, and just p1 is expected. Note n1's
  // links to an archived event, a missing action and another user's contact drop out without an
  // error.
  GraphDb t;
  // Ids sort as text: '-' comes before '1', which puts c-blank and c-null ahead of c1. An action
  // and an event are joined through the interactions that name both. i1 and i2 both join a1 to e1,
  // yet a1 appears once around e1, so repeats are folded.
  struct Case {
    std::string type, id;
    // The placeholder depends on the centre too. A blank contact reads "(untitled)" around a tag
    // or note and "(unnamed)" around a project, event or action; a blank interaction reads "(no
    // summary)", except around a note. Around an interaction, labels are neither trimmed nor
    // replaced: c1 keeps its outer spaces and n-empty ends in a bare "=".
    std::string want;
  } cases[] = {
      {"tag", "t1",
       "tag_member:contact:c-blank=(untitled) tag_member:contact:c-null=(untitled) tag_member:contact:c1=老王"},
      {"contact", "c1",
       "project_member:project:p1=大项目 event_attendee:event:e1=周会 event_attendee:event:e2=(untitled) "
       "has_interaction:interaction:i1=见面 has_interaction:interaction:i2=(no summary) "
       "has_interaction:interaction:i3=电话 note_mentions:note:n1=纪要"},
      {"contact", "c-blank",
       "project_member:project:p1=大项目 action_assignee:action:a1=报价 note_mentions:note:n1=纪要"},
      {"project", "p1",
       "project_member:contact:c-blank=(unnamed) project_member:contact:c-null=(unnamed) "
       "project_member:contact:c1=老王 event_for_project:event:e1=周会 "
       "action_for_project:action:a1=报价 note_mentions:note:n-empty=(untitled) note_mentions:note:n1=纪要"},
      {"note", "n1",
       "note_mentions:contact:c1=老王 note_mentions:project:p1=大项目 note_mentions:contact:c-blank=(untitled) "
       "note_mentions:contact:c-null=(untitled) note_mentions:interaction:i2=(untitled) "
       "note_mentions:event:e1=周会 note_mentions:action:a1=报价"},
      {"event", "e1",
       "event_attendee:contact:c1=老王 event_for_project:project:p1=大项目 action_in_event:action:a1=报价 "
       "event_has_interaction:interaction:i1=见面 event_has_interaction:interaction:i2=(no summary) "
       "note_mentions:note:n-empty=(untitled) note_mentions:note:n1=纪要"},
      {"event", "e-arch-contact", ""},
      {"event", "e-null-contact", "event_attendee:contact:c-null=(unnamed)"},
      {"action", "a1",
       "action_assignee:contact:c-blank=(unnamed) action_for_project:project:p1=大项目 "
       "action_in_event:event:e1=周会 action_has_interaction:interaction:i1=见面 "
       "action_has_interaction:interaction:i2=(no summary) note_mentions:note:n-empty=(untitled) "
       "note_mentions:note:n1=纪要"},
      // joined to e1 only through a deleted interaction, to an archived event through a live one
      {"action", "a2", "action_has_interaction:interaction:i-null=(no summary)"},
      {"interaction", "i1",
       "interaction_with_contact:contact:c1=  老王  interaction_via_action:action:a1=报价 "
       "interaction_in_event:event:e1=周会 note_mentions:note:n-empty="},
      {"interaction", "i-null", "interaction_with_contact:contact:c-null= interaction_via_action:action:a2=回访"},
      {"interaction", "i3", "interaction_with_contact:contact:c1=  老王 "},
  };
  for (const auto& k : cases) {
    auto g = t.graph(k.type, k.id);
    // e-arch-contact is found although its contact is archived: a centre without neighbours gives
    // an empty string, not nullopt.
    ASSERT_TRUE(g) << k.type << " " << k.id;
    EXPECT_EQ(neighbours(*g), k.want) << k.type << " " << k.id;
  }
}

TEST(GraphNeighbours, NotesLeaveWhenArchivedOrDeleted) {
  GraphDb t;
  exec(t.c, "UPDATE Note SET archived_at = 'x' WHERE id = 'n1'");
  EXPECT_EQ(neighbours(*t.graph("contact", "c-blank")),
            "project_member:project:p1=大项目 action_assignee:action:a1=报价");
  // archived_at is cleared in the same update, so that deleted_at alone has to hide the note.
  exec(t.c, "UPDATE Note SET archived_at = NULL, deleted_at = 'x' WHERE id = 'n1'");
  EXPECT_EQ(neighbours(*t.graph("contact", "c-blank")),
            "project_member:project:p1=大项目 action_assignee:action:a1=报价");
  // a project with nothing around it: the centre alone
  exec(t.c,
       "INSERT INTO Project (id, user_id, title, template, stage, updated_at) VALUES "
       "('p-empty', 'local-default', 'p', 'general', 's', 'x')");
  auto g = t.graph("project", "p-empty");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->nodes.size(), 1u);
  EXPECT_TRUE(g->edges.empty());
}

// Notes are the last group around a contact. Losing just that group must still give an error, not
// a graph that silently lacks its notes.
TEST(GraphNeighbours, AMissingTableFailsTheWholeGraph) {
  GraphDb t;
  exec(t.c, "PRAGMA foreign_keys = OFF; DROP TABLE NoteEntity");
  // Called directly, because GraphDb::graph counts an error as a test failure.
  auto r = graph::build_entity_graph(t.c, kUser, "contact", "c1");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error_text().find("NoteEntity"), std::string::npos) << r.error_text();
}

}  // namespace
