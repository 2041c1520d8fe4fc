CREATE TABLE documents (id TEXT, parent_id TEXT, name TEXT, content TEXT, doc_type TEXT, position INTEGER, created_at TEXT, updated_at TEXT);
INSERT INTO documents VALUES ('d', NULL, NULL, NULL, NULL, NULL, NULL, NULL), ('d', NULL, 'B', '', 'scene', 1, 't', 't');
CREATE TABLE statuses (id INTEGER PRIMARY KEY, name BLOB);
