CREATE TABLE "documents " (id TEXT PRIMARY KEY, parent_id TEXT, name TEXT NOT NULL, content TEXT NOT NULL DEFAULT '', doc_type TEXT NOT NULL, position INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL, updated_at TEXT NOT NULL);
INSERT INTO "documents " VALUES ('a', NULL, 'A', '', 'scene', 0, 't', 't');
CREATE TABLE labels (id TEXT PRIMARY KEY, name TEXT NOT NULL, color TEXT NOT NULL DEFAULT '#6b5d4f', position INTEGER NOT NULL DEFAULT 0);
