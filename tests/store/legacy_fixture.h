/*
 * Holds two SQL scripts from which the conversion tests build old database files: one creates
 * empty tables, the other fills them. The second depends on the first, because its INSERT
 * statements give values by position and name no columns. Both end in a complete statement, so a
 * test can append the rows, or SQL of its own, by joining strings. The constants are plain
 * pointers, so one side of such a + has to be a std::string. Expected rows and counts in the
 * conversion tests repeat values from here, so a changed row has to be changed there too.
 */
#pragma once
// The oldest layout: camelCase columns, rows tied to their user through "ownerId".
#include <string>

namespace lumaret::testing_support {

// Account, Session and RefreshToken tie their rows through "userId" instead, and Account's token
// columns are already in snake_case. No table has a foreign key or a CHECK constraint, so a
// fixture can store values the current schema refuses, such as an Interaction source of 'sync'.
// Both unique indexes already carry names the current schema uses, but "Contact_user_id_email_key"
// covers "ownerId" here and user_id after conversion. EventParticipant, Note and NoteEntity do not
// exist yet, so rows the tests find in them were made during the opening. Column order is part of
// the contract with the INSERT statements.
inline const char* const kLegacyTables = R"SQL(
CREATE TABLE "User" ("id" TEXT NOT NULL PRIMARY KEY, "name" TEXT, "email" TEXT, "emailVerified" DATETIME, "image" TEXT,
  "wechatUnionId" TEXT, "openidWeb" TEXT, "openidMini" TEXT, "passwordHash" TEXT, "isLocal" INTEGER NOT NULL DEFAULT 0,
  "createdAt" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP, "updatedAt" DATETIME NOT NULL);
CREATE UNIQUE INDEX "User_email_key" ON "User"("email");
CREATE TABLE "Account" ("id" TEXT NOT NULL PRIMARY KEY, "userId" TEXT NOT NULL, "type" TEXT NOT NULL, "provider" TEXT NOT NULL,
  "providerAccountId" TEXT NOT NULL, "refresh_token" TEXT, "access_token" TEXT, "expires_at" INTEGER, "token_type" TEXT,
  "scope" TEXT, "id_token" TEXT, "session_state" TEXT);
CREATE TABLE "Session" ("id" TEXT NOT NULL PRIMARY KEY, "sessionToken" TEXT NOT NULL, "userId" TEXT NOT NULL, "expires" DATETIME NOT NULL);
CREATE TABLE "VerificationToken" ("identifier" TEXT NOT NULL, "token" TEXT NOT NULL, "expires" DATETIME NOT NULL);
CREATE TABLE "Contact" ("id" TEXT NOT NULL PRIMARY KEY, "ownerId" TEXT NOT NULL, "nickname" TEXT NOT NULL, "name" TEXT,
  "company" TEXT, "title" TEXT, "city" TEXT, "email" TEXT, "phone" TEXT, "wechat" TEXT, "notes" TEXT,
  "importance" TEXT NOT NULL DEFAULT 'normal', "reminderEnabled" INTEGER NOT NULL DEFAULT 1, "reminderIntervalDays" INTEGER,
  "lastContactedAt" DATETIME, "createdAt" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP, "updatedAt" DATETIME NOT NULL);
CREATE UNIQUE INDEX "Contact_user_id_email_key" ON "Contact"("ownerId", "email");
CREATE TABLE "Tag" ("id" TEXT NOT NULL PRIMARY KEY, "ownerId" TEXT NOT NULL, "name" TEXT NOT NULL, "color" TEXT,
  "createdAt" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP);
CREATE TABLE "ContactTag" ("ownerId" TEXT NOT NULL, "contactId" TEXT NOT NULL, "tagId" TEXT NOT NULL, PRIMARY KEY ("contactId", "tagId"));
CREATE TABLE "Event" ("id" TEXT NOT NULL PRIMARY KEY, "ownerId" TEXT NOT NULL, "title" TEXT NOT NULL, "type" TEXT NOT NULL DEFAULT 'event',
  "startAt" DATETIME NOT NULL, "endAt" DATETIME, "location" TEXT, "notes" TEXT, "reminderEnabled" INTEGER NOT NULL DEFAULT 1,
  "reminderAt" DATETIME, "reminderLeadMinutes" INTEGER, "contactId" TEXT, "projectId" TEXT, "archivedAt" TEXT,
  "createdAt" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP, "updatedAt" DATETIME NOT NULL);
CREATE TABLE "Action" ("id" TEXT NOT NULL PRIMARY KEY, "ownerId" TEXT NOT NULL, "title" TEXT NOT NULL, "description" TEXT,
  "status" TEXT NOT NULL DEFAULT 'inbox', "priority" INTEGER NOT NULL DEFAULT 0, "category" TEXT, "dueAt" DATETIME,
  "contactId" TEXT, "completedAt" DATETIME, "projectId" TEXT, "archivedAt" TEXT,
  "createdAt" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP, "updatedAt" DATETIME NOT NULL);
CREATE TABLE "Interaction" ("id" TEXT NOT NULL PRIMARY KEY, "ownerId" TEXT NOT NULL, "contactId" TEXT, "actionId" TEXT,
  "eventId" TEXT, "occurredAt" DATETIME NOT NULL, "channel" TEXT, "summary" TEXT NOT NULL, "source" TEXT NOT NULL DEFAULT 'manual',
  "sourceRef" TEXT, "createdAt" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP);
CREATE TABLE "Reminder" ("id" TEXT NOT NULL PRIMARY KEY, "ownerId" TEXT NOT NULL, "contactId" TEXT, "eventId" TEXT,
  "triggerAt" DATETIME NOT NULL, "kind" TEXT NOT NULL DEFAULT 'time', "dispatched" INTEGER NOT NULL DEFAULT 0,
  "dismissed" INTEGER NOT NULL DEFAULT 0, "createdAt" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP);
CREATE TABLE "Setting" ("id" TEXT NOT NULL PRIMARY KEY, "ownerId" TEXT NOT NULL, "key" TEXT NOT NULL, "value" TEXT NOT NULL,
  "updatedAt" DATETIME NOT NULL);
CREATE TABLE "PushSubscription" ("id" TEXT NOT NULL PRIMARY KEY, "ownerId" TEXT NOT NULL, "endpoint" TEXT NOT NULL,
  "p256dh" TEXT NOT NULL, "auth" TEXT NOT NULL, "createdAt" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP);
CREATE TABLE "Project" ("id" TEXT NOT NULL PRIMARY KEY, "ownerId" TEXT NOT NULL, "title" TEXT NOT NULL, "description" TEXT,
  "template" TEXT NOT NULL, "stage" TEXT NOT NULL, "startAt" DATETIME, "dueAt" DATETIME, "completedAt" DATETIME,
  "archivedAt" TEXT, "createdAt" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP, "updatedAt" DATETIME NOT NULL);
CREATE TABLE "ProjectContact" ("ownerId" TEXT NOT NULL, "projectId" TEXT NOT NULL, "contactId" TEXT NOT NULL, "role" TEXT,
  "addedAt" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP, PRIMARY KEY ("projectId", "contactId"));
CREATE TABLE "EntityLink" ("id" TEXT NOT NULL PRIMARY KEY, "ownerId" TEXT NOT NULL, "fromType" TEXT NOT NULL, "fromId" TEXT NOT NULL,
  "toType" TEXT NOT NULL, "toId" TEXT NOT NULL, "relationType" TEXT NOT NULL, "role" TEXT NOT NULL DEFAULT 'participant',
  "label" TEXT, "createdAt" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP);
CREATE TABLE "UserAccount" ("id" TEXT NOT NULL PRIMARY KEY, "email" TEXT NOT NULL, "passwordHash" TEXT NOT NULL,
  "createdAt" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP, "updatedAt" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP);
CREATE TABLE "RefreshToken" ("id" TEXT NOT NULL PRIMARY KEY, "userId" TEXT NOT NULL, "tokenHash" TEXT NOT NULL, "device" TEXT,
  "expiresAt" DATETIME NOT NULL, "createdAt" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP, "revokedAt" DATETIME);
)SQL";

// The rows differ where the conversion treats them differently: c1 has importance 'normal', notes
// and a last contact date, while c2 leaves most columns NULL; e1 and e2 have a contact, e3 has
// none. Link l2 points at note 'n-old', which exists in no table, and still has to survive.
// VerificationToken gets no row. The Setting insert must stay ahead of those for UserAccount and
// RefreshToken: one test drops these three tables and cuts the script at the Setting statement, so
// moving either insert above it would address a missing table.
inline const char* const kLegacyRows = R"SQL(
INSERT INTO "User" VALUES ('u1','一号','one@example.com','2022-01-01',NULL,NULL,NULL,NULL,'h1',0,'2022-01-01','2022-01-02'),
  ('u2','二号','two@example.com',NULL,'img',NULL,'ow2','om2',NULL,1,'2022-02-01','2022-02-02');
INSERT INTO "Account" VALUES ('acc1','u1','oauth','wechat','wx-1','rt','at',1700000000,'bearer','s','it','st');
INSERT INTO "Session" VALUES ('s1','tok-1','u1','2030-01-01'), ('s2','tok-2','u2','2030-01-02');
INSERT INTO "Contact" VALUES
  ('c1','u1','小明','王明','公司','经理','杭州','m@example.com','123','wx','备注','normal',1,30,'2023-05-01','2022-03-01','2022-03-02'),
  ('c2','u1','小红',NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,'high',0,NULL,NULL,'2022-04-01','2022-04-02'),
  ('c3','u2','老李',NULL,NULL,NULL,'成都',NULL,NULL,NULL,NULL,'low',1,NULL,'2023-06-01','2022-05-01','2022-05-02');
INSERT INTO "Tag" VALUES ('t1','u1','朋友','#fff','2022-01-05'), ('t2','u2','家人',NULL,'2022-01-06');
INSERT INTO "ContactTag" VALUES ('u1','c1','t1'), ('u1','c2','t1'), ('u2','c3','t2');
INSERT INTO "Project" VALUES ('p1','u1','项目','说明','general','计划','2023-01-01',NULL,NULL,NULL,'2022-06-01','2022-06-02');
INSERT INTO "ProjectContact" VALUES ('u1','p1','c1','负责人','2022-06-03');
INSERT INTO "Event" VALUES
  ('e1','u1','周会','meeting','2023-07-01T09:00:00Z','2023-07-01T10:00:00Z','会议室','议程',1,'2023-07-01T08:45:00Z',15,'c1','p1',NULL,'2022-07-01','2022-07-02'),
  ('e2','u2','生日','birthday','2023-08-01',NULL,NULL,NULL,0,NULL,NULL,'c3',NULL,'2023-09-01','2022-08-01','2022-08-02'),
  ('e3','u1','电话','call','2023-09-01',NULL,NULL,NULL,1,NULL,NULL,NULL,NULL,NULL,'2022-09-01','2022-09-02');
INSERT INTO "Action" VALUES ('a1','u1','准备','细节','todo',2,'work','2023-07-01','c1',NULL,'p1',NULL,'2022-10-01','2022-10-02');
INSERT INTO "Interaction" VALUES ('i1','u1','c1','a1','e1','2023-07-01','meeting','聊了','event','e1','2022-11-01'),
  ('i2','u2','c3',NULL,NULL,'2023-08-01',NULL,'祝贺','manual',NULL,'2022-11-02');
INSERT INTO "Reminder" VALUES ('r1','u1','c1','e1','2023-07-01T08:45:00Z','time',1,0,'2022-12-01'),
  ('r2','u2','c3',NULL,'2023-10-01','cadence',0,1,'2022-12-02');
INSERT INTO "Setting" VALUES ('set1','u1','theme','dark','2023-01-01');
INSERT INTO "PushSubscription" VALUES ('ps1','u1','https://push/1','key','auth','2023-01-02');
INSERT INTO "EntityLink" VALUES ('l1','u1','event','e1','contact','c1','participant','organizer',NULL,'2023-01-03'),
  ('l2','u1','note','n-old','contact','c2','mentions','participant','提到','2023-01-04');
INSERT INTO "UserAccount" VALUES ('ua1','cloud@example.com','ph','2023-01-05','2023-01-06');
INSERT INTO "RefreshToken" VALUES ('rt1','ua1','hash','pc','2030-01-01','2023-01-07',NULL);
)SQL";

}  // namespace lumaret::testing_support
