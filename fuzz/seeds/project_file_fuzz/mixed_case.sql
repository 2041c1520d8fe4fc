CREATE TABLE labels (id TEXT PRIMARY KEY, name TEXT NOT NULL, color TEXT NOT NULL DEFAULT '#6b5d4f', position INTEGER NOT NULL DEFAULT 0);
INSERT INTO labels VALUES ('l', 'Red', '#c00', 0);
CREATE TABLE "DOCUMENTS" (id TEXT PRIMARY KEY, parent_id TEXT, name TEXT NOT NULL, content TEXT NOT NULL DEFAULT '', doc_type TEXT NOT NULL, position INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL, updated_at TEXT NOT NULL, label_id TEXT REFERENCES labels(id) ON DELETE CASCADE, UNIQUE(parent_id, position) ON CONFLICT REPLACE);
INSERT INTO DOCUMENTS VALUES ('a', NULL, 'A', '{"type":"doc","content":[]}', 'scene', 0, 't', 't', 'l'), ('b', NULL, 'B', '', 'scene', 1, 't', 't', 'l');
CREATE TABLE Document_Stats (doc_id TEXT PRIMARY KEY, word_count INTEGER NOT NULL DEFAULT 0, char_count INTEGER NOT NULL DEFAULT 0);
INSERT INTO Document_Stats VALUES ('a', 0, 0), ('b', 7, 7);
CREATE TABLE SNAPSHOTS (id TEXT PRIMARY KEY, document_id TEXT NOT NULL, content TEXT NOT NULL CHECK (length(content) < 5), message TEXT NOT NULL, created_at TEXT NOT NULL);
CREATE INDEX IDX_DOC_PARENT ON DOCUMENTS(parent_id);
