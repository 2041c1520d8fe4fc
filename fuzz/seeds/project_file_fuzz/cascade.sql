CREATE TABLE labels (id TEXT PRIMARY KEY, name TEXT NOT NULL, color TEXT NOT NULL DEFAULT '#6b5d4f', position INTEGER NOT NULL DEFAULT 0);
INSERT INTO labels VALUES ('l', 'Red', '#c00', 0);
CREATE TABLE documents (id TEXT PRIMARY KEY, parent_id TEXT, name TEXT NOT NULL, content TEXT NOT NULL DEFAULT '', doc_type TEXT NOT NULL, position INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL, updated_at TEXT NOT NULL, label_id TEXT REFERENCES labels(id) ON DELETE CASCADE);
INSERT INTO documents VALUES ('a', NULL, 'A', '', 'scene', 0, 't', 't', 'l'), ('b', NULL, 'B', '', 'scene', 1, 't', 't', 'l');
