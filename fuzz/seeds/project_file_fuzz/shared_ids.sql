CREATE TABLE documents (id TEXT, parent_id TEXT, name TEXT NOT NULL, content TEXT NOT NULL DEFAULT '', doc_type TEXT NOT NULL, position INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL, updated_at TEXT NOT NULL);
INSERT INTO documents VALUES ('a', NULL, 'A', '', 'scene', 0, 't', 't'), ('a', NULL, 'A again', '', 'scene', 1, 't', 't'), (NULL, NULL, 'No id', '', 'scene', 2, 't', 't');
CREATE TABLE document_stats (doc_id TEXT, word_count INTEGER NOT NULL DEFAULT 0, char_count INTEGER NOT NULL DEFAULT 0);
INSERT INTO document_stats VALUES ('a', 1, 1), ('a', 2, 2);
