CREATE TABLE documents (id TEXT PRIMARY KEY ON CONFLICT REPLACE, parent_id TEXT, name TEXT NOT NULL UNIQUE CHECK (length(name) < 9) COLLATE NOCASE, content TEXT NOT NULL DEFAULT '', doc_type TEXT NOT NULL, position TEXT NOT NULL DEFAULT 0, created_at TEXT NOT NULL, updated_at TEXT NOT NULL, notes TEXT GENERATED ALWAYS AS (upper(name)) VIRTUAL) WITHOUT ROWID;
INSERT INTO documents (id, name, doc_type, position, created_at, updated_at) VALUES ('a', 'A', 'scene', '3', 't', 't');
CREATE UNIQUE INDEX idx_doc_parent ON documents(name);
CREATE TRIGGER t AFTER UPDATE ON documents BEGIN DELETE FROM documents; END;
CREATE VIEW v AS SELECT * FROM documents;
