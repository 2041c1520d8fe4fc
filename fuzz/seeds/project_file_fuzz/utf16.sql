PRAGMA encoding='UTF-16le';
CREATE TABLE labels (id TEXT PRIMARY KEY, name TEXT NOT NULL, color TEXT NOT NULL DEFAULT '#6b5d4f', position INTEGER NOT NULL DEFAULT 0);
INSERT INTO labels VALUES ('l', 'Rot', '#c00', 0);
CREATE TABLE documents (id TEXT PRIMARY KEY, parent_id TEXT, name TEXT NOT NULL, content TEXT NOT NULL DEFAULT '', doc_type TEXT NOT NULL, position INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL, updated_at TEXT NOT NULL, label_id TEXT REFERENCES labels(id) ON DELETE SET NULL);
INSERT INTO documents VALUES ('c', NULL, 'Kapitel', '', 'chapter', 0, 't', 't', NULL), ('a', 'c', 'Szene ä', '{"type":"doc","content":[]}', 'scene', 0, 't', 't', 'l'), ('b', 'c', 'Szene ß', '', 'scene', 1, 't', 't', NULL);
CREATE TABLE document_stats (doc_id TEXT PRIMARY KEY, word_count INTEGER NOT NULL DEFAULT 0, char_count INTEGER NOT NULL DEFAULT 0);
INSERT INTO document_stats VALUES ('a', 0, 0), ('b', 0, 0);
PRAGMA user_version = 1;
