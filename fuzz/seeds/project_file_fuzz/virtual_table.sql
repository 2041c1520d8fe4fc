CREATE VIRTUAL TABLE documents USING fts5(id, name, content);
INSERT INTO documents VALUES ('a', 'A', 'text');
CREATE VIRTUAL TABLE labels USING rtree(id, x0, x1);
