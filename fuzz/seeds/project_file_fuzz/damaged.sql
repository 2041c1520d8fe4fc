CREATE TABLE documents (id TEXT PRIMARY KEY, parent_id TEXT, name TEXT NOT NULL, content TEXT NOT NULL DEFAULT '', doc_type TEXT NOT NULL, position INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL, updated_at TEXT NOT NULL, show_heading INTEGER NOT NULL DEFAULT 1);
INSERT INTO documents VALUES ('a', NULL, CAST(x'41c3' AS TEXT), x'7b7d', 'scene', 'first', 't', 't', 'yes');
INSERT INTO documents VALUES (CAST(x'ff' AS TEXT), NULL, 'B', CAST(x'7bff7d' AS TEXT), 'scene', 2.5, x'74', 't', 0.5);
