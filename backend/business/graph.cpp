/*
 * Builds the graph of one record and its direct neighbours: a centre node, then one node and one
 * edge for each neighbour. build_entity_graph picks the centre's kind from kCentres, reads its row
 * for the given user and hands over to that kind's add function. Neighbours come in two ways, from
 * queries returning many rows (add_groups) or from an id held in a row and looked up singly
 * (add_lookup), and both end in push_neighbor. The response is filled in place, so the order of
 * the calls is the order of the nodes. Nothing removes duplicates.
 */
#include "business/graph.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "core/sql_rows.h"
#include "core/utf8.h"

namespace lumaret::graph {

namespace {

// The placeholder is chosen per group, not per kind: a contact without a nickname reads
// "(unnamed)" beside a project, event or action, but "(untitled)" beside a tag or note.
constexpr const char* kUntitled = "(untitled)";
constexpr const char* kUnnamed = "(unnamed)";
constexpr const char* kNoSummary = "(no summary)";

// How a neighbour's label is shown: trimmed with a placeholder, or (interaction centres) as stored.
struct Label {
  const char* placeholder;  // null: the text as stored, a missing text as the empty label
  // With a placeholder, "  Plan " becomes "Plan" and a blank text becomes the placeholder; with
  // null, both are returned unchanged.
  std::string operator()(const std::optional<std::string>& text) const {
    if (!placeholder) return text.value_or("");
    return label_or_placeholder(text, placeholder);
  }
};

// The label stays raw here because the same mapper serves groups with different placeholders.
struct Neighbor {
  std::string id;
  std::optional<std::string> label;
};

// A neighbour row: the id must be text; a missing label (a legacy contact without nickname) shows
// the placeholder instead of hiding the record.
Result<Neighbor> map_neighbor_row(const sql::Statement& st) {
  Neighbor n;
  LUMARET_ASSIGN(n.id, sql::req_text(st, 0));
  LUMARET_ASSIGN(n.label, sql::opt_text(st, 1));
  return n;
}

// One query and the way its rows are shown. The query has to select the id first and the label
// second, as map_neighbor_row reads them. The members are plain pointers to string literals, so
// copies are cheap and may outlive the call.
struct Group {
  const char* sql;  // ?1 = the centre id, ?2 = the user id
  const char* to_type;
  const char* relation;
  Label label;
};

Status add_group(sql::Connection& conn, const std::string& user_id, const std::string& centre_id,
                 const char* centre_type, EntityGraphResponse& g, const Group& group) {
  std::vector<Neighbor> found;
  {
    // The block ends the use of the cached statement before the graph is filled; by then the rows
    // are held in found.
    LUMARET_ASSIGN(auto st, conn.cached(group.sql));
    st->bind_all(centre_id, user_id);
    // A row without a text id is left out and the others are kept, so one bad record does not cost
    // the user the graph.
    LUMARET_ASSIGN(found, sql::collect_lenient(*st, map_neighbor_row));
  }
  for (auto& n : found)
    push_neighbor(g, group.to_type, std::move(n.id), group.label(n.label), std::nullopt, centre_type, centre_id,
                  group.relation);
  return {};
}

// Stops at the first failing group. The response may then hold the neighbours of earlier groups,
// so it is of use only when the status is ok.
Status add_groups(sql::Connection& conn, const std::string& user_id, const std::string& centre_id,
                  const char* centre_type, EntityGraphResponse& g, std::initializer_list<Group> groups) {
  for (const auto& group : groups) LUMARET_TRY(add_group(conn, user_id, centre_id, centre_type, g, group));
  return {};
}

// ---- Single-row label lookups of live (and, where the table has it, unarchived) records ----

const char* lookup_sql(std::string_view kind) {
  // Each query returns only the label, as the caller already has the id. The interaction query has
  // no archived_at test, while the other four require it to be NULL.
  if (kind == "contact")
    return "SELECT nickname FROM \"Contact\" WHERE id = ?1 AND user_id = ?2 AND archived_at IS NULL AND deleted_at IS NULL";
  if (kind == "project")
    return "SELECT title FROM \"Project\" WHERE id = ?1 AND user_id = ?2 AND archived_at IS NULL AND deleted_at IS NULL";
  if (kind == "event")
    return "SELECT title FROM \"Event\" WHERE id = ?1 AND user_id = ?2 AND archived_at IS NULL AND deleted_at IS NULL";
  if (kind == "action")
    return "SELECT title FROM \"Action\" WHERE id = ?1 AND user_id = ?2 AND archived_at IS NULL AND deleted_at IS NULL";
  if (kind == "interaction")
    return "SELECT summary FROM \"Interaction\" WHERE deleted_at IS NULL AND id = ?1 AND user_id = ?2";
  // Reached for "tag" and "note" as well as for unknown text.
  return nullptr;
}

// Outer none: no such record. Inner none: the record has no label text (NULL).
Result<std::optional<std::optional<std::string>>> lookup(sql::Connection& conn, std::string_view kind,
                                                         const std::string& id, const std::string& user_id) {
  using Found = std::optional<std::optional<std::string>>;
  const char* q = lookup_sql(kind);
  // A kind without a query counts as a record not found. The kind can come from stored note links,
  // where an unexpected value must not fail the whole graph.
  if (!q) return Found{};
  LUMARET_ASSIGN(auto st, conn.cached(q));
  st->bind_all(id, user_id);
  LUMARET_ASSIGN(bool row, st->step());
  if (!row) return Found{};
  LUMARET_ASSIGN(std::optional<std::string> label, sql::opt_text(*st, 0));
  // The outer optional is set even when the label is NULL, so a record without a title is still
  // shown, with its placeholder.
  return Found(std::move(label));
}

// Pushes the record `id` of `kind` when the lookup finds it.
Status add_lookup(sql::Connection& conn, const std::string& user_id, std::string_view kind, const std::string& id,
                  const char* centre_type, const std::string& centre_id, const char* relation, Label label,
                  EntityGraphResponse& g) {
  LUMARET_ASSIGN(auto found, lookup(conn, kind, id, user_id));
  // A reference to a record that is archived, deleted or owned by another user is skipped without
  // an error. The first star opens only the outer optional; a missing text is passed on to the
  // label rule.
  if (found) push_neighbor(g, kind, id, label(*found), std::nullopt, centre_type, centre_id, relation);
  return {};
}

// The reference columns of the centre row; all absent when there is no row.
Result<std::vector<std::optional<std::string>>> references(sql::Connection& conn, const char* q, size_t n,
                                                           const std::string& id, const std::string& user_id) {
  // Sized before the query runs, so callers may index all n entries even when no row comes back.
  std::vector<std::optional<std::string>> refs(n);
  LUMARET_ASSIGN(auto st, conn.cached(q));
  st->bind_all(id, user_id);
  LUMARET_ASSIGN(bool row, st->step());
  if (!row) return refs;
  // n must match the number of columns the query selects. A column that cannot be read fails the
  // call here, in contrast to the lenient neighbour lists.
  for (size_t i = 0; i < n; ++i) {
    LUMARET_ASSIGN(refs[i], sql::opt_text(*st, static_cast<int>(i)));
  }
  return refs;
}

struct Centre {
  const char* kind;
  const char* sql;  // ?1 = the id, ?2 = the user id; columns: id, label
  // The two strings are the user id and then the centre id. They have the same type, so a swap
  // would compile and simply find nothing.
  Status (*collect)(sql::Connection&, const std::string&, const std::string&, EntityGraphResponse&);
};

// These kinds are the only centres accepted. A new kind needs an entry here, and also one in
// lookup_sql if notes or reference columns should lead to it. An archived record cannot be a
// centre; the tag and interaction queries test deletion alone.
const Centre kCentres[] = {
    {"tag", "SELECT id, name FROM \"Tag\" WHERE deleted_at IS NULL AND id = ?1 AND user_id = ?2", &add_tag_neighbors},
    {"note",
     "SELECT id, title FROM \"Note\" WHERE id = ?1 AND user_id = ?2 AND archived_at IS NULL AND deleted_at IS NULL",
     &add_note_neighbors},
    {"event",
     "SELECT id, title FROM \"Event\" WHERE id = ?1 AND user_id = ?2 AND archived_at IS NULL AND deleted_at IS NULL",
     &add_event_neighbors},
    {"action",
     "SELECT id, title FROM \"Action\" WHERE id = ?1 AND user_id = ?2 AND archived_at IS NULL AND deleted_at IS NULL",
     &add_action_neighbors},
    {"contact",
     "SELECT id, nickname FROM \"Contact\" WHERE id = ?1 AND user_id = ?2 AND archived_at IS NULL AND deleted_at IS NULL",
     &add_contact_neighbors},
    {"project",
     "SELECT id, title FROM \"Project\" WHERE id = ?1 AND user_id = ?2 AND archived_at IS NULL AND deleted_at IS NULL",
     &add_project_neighbors},
    {"interaction", "SELECT id, summary FROM \"Interaction\" WHERE deleted_at IS NULL AND id = ?1 AND user_id = ?2",
     &add_interaction_neighbors},
};

}  // namespace

std::string label_or_placeholder(const std::optional<std::string>& text, std::string_view placeholder) {
  if (!text) return std::string(placeholder);
  // A label is stored text, which need not be UTF-8 (the database takes any bytes); it is read by
  // shape, so a space written in an overlong form is trimmed here as it always was.
  std::string_view t = utf8::trim(*text, {.reading = utf8::Reading::by_shape});
  // The trimmed view points into the caller's text, so it is copied into a new string before
  // returning. A text of spaces alone is treated like a missing one.
  return std::string(t.empty() ? placeholder : t);
}

void push_neighbor(EntityGraphResponse& g, std::string_view to_type, std::string to_id, std::string label,
                   std::optional<std::string> subtitle, std::string_view from_type, std::string from_id,
                   std::string_view relation) {
  // The node takes a copy of to_id because the edge below moves it away; with the two pushes
  // swapped, the node would get a moved-from id.
  g.nodes.push_back({to_id, std::string(to_type), std::move(label), std::move(subtitle), false});
  // Callers pass the centre as the from side, so edges run from the centre outwards whatever the
  // relation's name suggests. The same project_member link points from contact to project in a
  // contact's graph and the other way in a project's.
  g.edges.push_back({std::string(from_type), std::move(from_id), std::string(to_type), std::move(to_id),
                     std::string(relation), std::nullopt});
}

Result<std::optional<EntityGraphResponse>> build_entity_graph(sql::Connection& conn, const std::string& user_id,
                                                              const std::string& entity_type,
                                                              const std::string& entity_id) {
  const Centre* centre = nullptr;
  // The match is exact and case-sensitive, so "Event" finds no centre.
  for (const auto& c : kCentres)
    if (entity_type == c.kind) centre = &c;
  // An unknown kind and a centre that is missing, archived, deleted or owned by someone else all
  // give an empty optional; errors are kept for failing reads.
  if (!centre) return std::optional<EntityGraphResponse>{};

  EntityGraphNode node;
  {
    // This read comes before any neighbour is collected and settles that the centre belongs to the
    // user and may be shown. The event and action reference queries rely on it and do not repeat
    // the archive and deletion tests.
    LUMARET_ASSIGN(auto st, conn.cached(centre->sql));
    st->bind_all(entity_id, user_id);
    LUMARET_ASSIGN(bool row, st->step());
    if (!row) return std::optional<EntityGraphResponse>{};
    LUMARET_ASSIGN(node.id, sql::req_text(*st, 0));
    LUMARET_ASSIGN(auto label, sql::opt_text(*st, 1));
    // Every kind of centre uses the same placeholder: an interaction without a summary is
    // "(untitled)" as the centre, but "(no summary)" as the neighbour of a contact.
    node.label = label_or_placeholder(label, kUntitled);
  }
  node.entity_type = centre->kind;
  node.is_center = true;

  EntityGraphResponse g;
  g.center_type = entity_type;
  g.center_id = entity_id;
  // Neighbours of neighbours are not followed.
  g.depth = 1;
  // Pushed before the collecting starts, so the centre is the first node.
  g.nodes.push_back(std::move(node));
  LUMARET_TRY(centre->collect(conn, user_id, entity_id, g));
  return std::optional<EntityGraphResponse>(std::move(g));
}

// ---- Tag, contact and project centres ----

Status add_tag_neighbors(sql::Connection& conn, const std::string& user_id, const std::string& id,
                         EntityGraphResponse& g) {
  // A contact that is archived or deleted drops out through the tests on the joined row, even
  // while its tag link remains.
  return add_groups(
      conn, user_id, id, "tag", g,
      {
          {"SELECT c.id, c.nickname FROM \"ContactTag\" ct JOIN \"Contact\" c ON c.id = ct.contact_id WHERE ct.tag_id = ?1 "
           "AND ct.user_id = ?2 AND c.archived_at IS NULL AND c.deleted_at IS NULL ORDER BY c.id",
           "contact",
           "tag_member",
           {kUntitled}},
      });
}

Status add_contact_neighbors(sql::Connection& conn, const std::string& user_id, const std::string& id,
                             EntityGraphResponse& g) {
  // Projects and notes are reached through link tables, whereas events, actions and interactions
  // are found by their own contact_id. An event that lists this contact only as a later
  // participant, with another contact in contact_id, is therefore not shown.
  return add_groups(
      conn, user_id, id, "contact", g,
      {
          {"SELECT p.id, p.title FROM \"ProjectContact\" pc JOIN \"Project\" p ON p.id = pc.project_id WHERE "
           "pc.contact_id = ?1 AND pc.user_id = ?2 AND p.archived_at IS NULL AND p.deleted_at IS NULL ORDER BY p.id",
           "project",
           "project_member",
           {kUntitled}},
          {"SELECT id, title FROM \"Event\" WHERE contact_id = ?1 AND user_id = ?2 AND archived_at IS NULL AND "
           "deleted_at IS NULL ORDER BY id",
           "event",
           "event_attendee",
           {kUntitled}},
          {"SELECT id, title FROM \"Action\" WHERE contact_id = ?1 AND user_id = ?2 AND archived_at IS NULL AND "
           "deleted_at IS NULL ORDER BY id",
           "action",
           "action_assignee",
           {kUntitled}},
          {"SELECT id, summary FROM \"Interaction\" WHERE deleted_at IS NULL AND contact_id = ?1 AND user_id = ?2 ORDER BY id",
           "interaction",
           "has_interaction",
           {kNoSummary}},
          {"SELECT n.id, n.title FROM \"NoteEntity\" ne JOIN \"Note\" n ON n.id = ne.note_id WHERE ne.entity_type = "
           "'contact' AND ne.entity_id = ?1 AND ne.user_id = ?2 AND n.archived_at IS NULL AND n.deleted_at IS NULL ORDER BY n.id",
           "note",
           "note_mentions",
           {kUntitled}},
      });
}

Status add_project_neighbors(sql::Connection& conn, const std::string& user_id, const std::string& id,
                             EntityGraphResponse& g) {
  // Follows the pattern of the contact centre, with contacts and notes through link tables and
  // events and actions by their project_id. Interactions are not listed for a project.
  return add_groups(
      conn, user_id, id, "project", g,
      {
          {"SELECT c.id, c.nickname FROM \"ProjectContact\" pc JOIN \"Contact\" c ON c.id = pc.contact_id WHERE "
           "pc.project_id = ?1 AND pc.user_id = ?2 AND c.archived_at IS NULL AND c.deleted_at IS NULL ORDER BY c.id",
           "contact",
           "project_member",
           {kUnnamed}},
          {"SELECT id, title FROM \"Event\" WHERE project_id = ?1 AND user_id = ?2 AND archived_at IS NULL AND "
           "deleted_at IS NULL ORDER BY id",
           "event",
           "event_for_project",
           {kUntitled}},
          {"SELECT id, title FROM \"Action\" WHERE project_id = ?1 AND user_id = ?2 AND archived_at IS NULL AND "
           "deleted_at IS NULL ORDER BY id",
           "action",
           "action_for_project",
           {kUntitled}},
          {"SELECT n.id, n.title FROM \"NoteEntity\" ne JOIN \"Note\" n ON n.id = ne.note_id WHERE ne.entity_type = "
           "'project' AND ne.entity_id = ?1 AND ne.user_id = ?2 AND n.archived_at IS NULL AND n.deleted_at IS NULL ORDER BY n.id",
           "note",
           "note_mentions",
           {kUntitled}},
      });
}

// ---- Note, event, action and interaction centres ----

Status add_note_neighbors(sql::Connection& conn, const std::string& user_id, const std::string& id,
                          EntityGraphResponse& g) {
  // A note link names its target by kind and id, so the targets can lie in different tables and no
  // single join reaches them.
  struct Link {
    std::string type, id;
  };
  std::vector<Link> links;
  {
    // Links are read in rowid order, which becomes the order of the neighbours. All are collected
    // first, so this statement is finished before the lookups run theirs.
    LUMARET_ASSIGN(auto st, conn.cached("SELECT entity_type, entity_id FROM \"NoteEntity\" WHERE note_id = ?1 "
                                        "AND user_id = ?2 ORDER BY rowid"));
    st->bind_all(id, user_id);
    // A link whose type or id is not text is left out and does not end the list.
    LUMARET_ASSIGN(links, sql::collect_lenient(*st, [](const sql::Statement& s) -> Result<Link> {
                     Link l;
                     LUMARET_ASSIGN(l.type, sql::req_text(s, 0));
                     LUMARET_ASSIGN(l.id, sql::req_text(s, 1));
                     return l;
                   }));
  }
  // Runs one lookup per link, so a note with 20 links costs up to 20 further queries. A link to a
  // tag or another note adds nothing, as lookup_sql has no query for those kinds.
  for (const auto& l : links)
    LUMARET_TRY(add_lookup(conn, user_id, l.type, l.id, "note", id, "note_mentions", {kUntitled}, g));
  return {};
}

namespace {

// Events and actions share their six steps; only table, relation names and the joined kind differ.
struct PlanCentre {
  const char* kind;
  // Must select the contact id first and the project id second, since add_plan_neighbors reads
  // them as refs[0] and refs[1].
  const char* refs_sql;
  const char* contact_relation;
  const char* project_relation;
  Group shared;  // the records sharing an interaction with the centre
  Group interactions;
  Group notes;
};

Status add_plan_neighbors(sql::Connection& conn, const std::string& user_id, const std::string& id,
                          EntityGraphResponse& g, const PlanCentre& p) {
  // The reference query is run before the groups, which puts the contact and the project right
  // after the centre in the node list.
  LUMARET_ASSIGN(auto refs, references(conn, p.refs_sql, 2, id, user_id));
  // A NULL reference is skipped here, before any lookup; one that points to a hidden record is
  // dropped inside add_lookup.
  if (refs[0])
    LUMARET_TRY(add_lookup(conn, user_id, "contact", *refs[0], p.kind, id, p.contact_relation, {kUnnamed}, g));
  if (refs[1])
    LUMARET_TRY(add_lookup(conn, user_id, "project", *refs[1], p.kind, id, p.project_relation, {kUntitled}, g));
  return add_groups(conn, user_id, id, p.kind, g, {p.shared, p.interactions, p.notes});
}

}  // namespace

Status add_event_neighbors(sql::Connection& conn, const std::string& user_id, const std::string& id,
                           EntityGraphResponse& g) {
  // Built once, on the first call, and shared by later ones; it holds only fixed texts, while the
  // ids travel as parameters. The IN subquery returns an action once even if three interactions
  // tie it to the event, where a join would give three equal nodes.
  static const PlanCentre event{
      "event",
      "SELECT contact_id, project_id FROM \"Event\" WHERE id = ?1 AND user_id = ?2",
      "event_attendee",
      "event_for_project",
      {"SELECT a.id, a.title FROM \"Action\" a WHERE a.user_id = ?2 AND a.archived_at IS NULL AND a.deleted_at IS NULL "
       "AND a.id IN (SELECT action_id FROM \"Interaction\" WHERE deleted_at IS NULL AND event_id = ?1 AND action_id "
       "IS NOT NULL) ORDER BY a.id",
       "action",
       "action_in_event",
       {kUntitled}},
      {"SELECT id, summary FROM \"Interaction\" WHERE deleted_at IS NULL AND event_id = ?1 AND user_id = ?2 ORDER BY id",
       "interaction",
       "event_has_interaction",
       {kNoSummary}},
      {"SELECT n.id, n.title FROM \"NoteEntity\" ne JOIN \"Note\" n ON n.id = ne.note_id WHERE ne.entity_type = "
       "'event' AND ne.entity_id = ?1 AND ne.user_id = ?2 AND n.archived_at IS NULL AND n.deleted_at IS NULL ORDER BY n.id",
       "note",
       "note_mentions",
       {kUntitled}},
  };
  return add_plan_neighbors(conn, user_id, id, g, event);
}

Status add_action_neighbors(sql::Connection& conn, const std::string& user_id, const std::string& id,
                            EntityGraphResponse& g) {
  // The mirror of the event centre with the two tables exchanged. It keeps the relation name
  // action_in_event, so the same pair is joined by an edge of that name in both graphs, with
  // opposite directions.
  static const PlanCentre action{
      "action",
      "SELECT contact_id, project_id FROM \"Action\" WHERE id = ?1 AND user_id = ?2",
      "action_assignee",
      "action_for_project",
      {"SELECT e.id, e.title FROM \"Event\" e WHERE e.user_id = ?2 AND e.archived_at IS NULL AND e.deleted_at IS NULL "
       "AND e.id IN (SELECT event_id FROM \"Interaction\" WHERE deleted_at IS NULL AND action_id = ?1 AND event_id "
       "IS NOT NULL) ORDER BY e.id",
       "event",
       "action_in_event",
       {kUntitled}},
      {"SELECT id, summary FROM \"Interaction\" WHERE deleted_at IS NULL AND action_id = ?1 AND user_id = ?2 ORDER BY id",
       "interaction",
       "action_has_interaction",
       {kNoSummary}},
      {"SELECT n.id, n.title FROM \"NoteEntity\" ne JOIN \"Note\" n ON n.id = ne.note_id WHERE ne.entity_type = "
       "'action' AND ne.entity_id = ?1 AND ne.user_id = ?2 AND n.archived_at IS NULL AND n.deleted_at IS NULL ORDER BY n.id",
       "note",
       "note_mentions",
       {kUntitled}},
  };
  return add_plan_neighbors(conn, user_id, id, g, action);
}

Status add_interaction_neighbors(sql::Connection& conn, const std::string& user_id, const std::string& id,
                                 EntityGraphResponse& g) {
  // The column order contact, action, event sets the meaning of refs[0] to refs[2] below, and the
  // count 3 has to agree with it. The deletion test is part of this query, so a deleted
  // interaction gives three absent references.
  LUMARET_ASSIGN(auto refs, references(conn,
                                       "SELECT contact_id, action_id, event_id FROM \"Interaction\" WHERE deleted_at "
                                       "IS NULL AND id = ?1 AND user_id = ?2",
                                       3, id, user_id));
  // A null placeholder turns off trimming and substitution for every neighbour of an interaction:
  // a NULL title becomes an empty label and a title of spaces stays as it is.
  const Label raw{nullptr};
  if (refs[0])
    LUMARET_TRY(add_lookup(conn, user_id, "contact", *refs[0], "interaction", id, "interaction_with_contact", raw, g));
  if (refs[1])
    LUMARET_TRY(add_lookup(conn, user_id, "action", *refs[1], "interaction", id, "interaction_via_action", raw, g));
  if (refs[2])
    LUMARET_TRY(add_lookup(conn, user_id, "event", *refs[2], "interaction", id, "interaction_in_event", raw, g));
  return add_groups(
      conn, user_id, id, "interaction", g,
      {
          {"SELECT n.id, n.title FROM \"NoteEntity\" ne JOIN \"Note\" n ON n.id = ne.note_id WHERE ne.entity_type = "
           "'interaction' AND ne.entity_id = ?1 AND ne.user_id = ?2 AND n.archived_at IS NULL AND n.deleted_at IS NULL ORDER BY n.id",
           "note", "note_mentions", raw},
      });
}

}  // namespace lumaret::graph
