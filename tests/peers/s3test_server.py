#!/usr/bin/python3
"""A small S3 server for tests: objects in memory, every request's Signature Version 4
checked, the multipart operations (listing uploads and parts, part copies, aborts)
served, a record of the requests of each bucket, and failures a test can arrange.

Signed requests use the access key TESTKEY (secret TESTSECRET), or TOKENKEY (secret
TOKENSECRET) with the session token "valid-token"; the token "expired-token" is answered
with ExpiredToken. Buckets exist as soon as they are named. Unsigned control requests:
  GET  /_control/log/<bucket>     the requests seen for the bucket, one JSON object a line
  POST /_control/fault/<bucket>   JSON {"op": ..., "part": n, "key": k, "mode": ..., "times": n}
  POST /_control/config/<bucket>  JSON {"pageSize": n}
  POST /_control/release/<bucket> lets the requests held by a "stall" fault go on
The fault mode "stall" holds the request, unanswered, until the bucket is released; it is
then dropped without being carried out.
"""
import hashlib
import hmac
import json
import sys
import threading
import time
import urllib.parse
import uuid
from datetime import datetime, timezone
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from xml.sax.saxutils import escape
import xml.etree.ElementTree as ET

KEYS = {"TESTKEY": "TESTSECRET", "TOKENKEY": "TOKENSECRET"}
REGION = "us-test-1"
LOCK = threading.Lock()
BUCKETS = {}  # name -> {"objects": {key: (bytes, mtime)}, "uploads": {...}, "log": [], "faults": [], "pageSize": 1000}


def bucket_state(name):
    with LOCK:
        return BUCKETS.setdefault(name, {"objects": {}, "uploads": {}, "log": [], "faults": [], "pageSize": 1000})


def iso(t):
    return datetime.fromtimestamp(t, timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.") + "%03dZ" % int((t % 1) * 1000)


def quote(text):
    return urllib.parse.quote(text, safe="-_.~")


def parse_query(raw):
    pairs = []
    if raw:
        for item in raw.split("&"):
            name, _, value = item.partition("=")
            pairs.append((urllib.parse.unquote(name), urllib.parse.unquote(value)))
    return pairs


class S3Failure(Exception):
    def __init__(self, status, code, message):
        super().__init__(message)
        self.status, self.code, self.message = status, code, message


class Dropped(Exception):
    """A request left unanswered: its connection closes."""


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    # --- plumbing -------------------------------------------------------------
    def reply(self, status, body=b"", headers=None):
        self.send_response(status)
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        if self.command != "HEAD" or "Content-Length" not in (headers or {}):
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def xml(self, status, text):
        self.reply(status, ('<?xml version="1.0" encoding="UTF-8"?>\n' + text).encode(), {"Content-Type": "application/xml"})

    def error(self, status, code, message):
        self.xml(status, "<Error><Code>%s</Code><Message>%s</Message><RequestId>test</RequestId></Error>" % (code, escape(message)))

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def handle_any(self):
        raw_path, _, raw_query = self.path.partition("?")
        body = self.read_body()
        try:
            if raw_path.startswith("/_control/"):
                return self.control(raw_path, body)
            self.verify(raw_path, raw_query, body)
            bucket, key = self.address(raw_path)
            state = bucket_state(bucket)
            query = dict(parse_query(raw_query))
            op = self.operation(key, query)
            with LOCK:
                state["log"].append({"op": op, "method": self.command, "path": raw_path, "query": query,
                                     "range": self.headers.get("Range"), "bodyLength": len(body),
                                     "copySource": self.headers.get("x-amz-copy-source"),
                                     "copyRange": self.headers.get("x-amz-copy-source-range"),
                                     "host": self.headers.get("Host"), "key": key})
            self.fault(state, op, query, key)
            getattr(self, "op_" + op)(state, key, query, body)
        except S3Failure as failure:
            self.error(failure.status, failure.code, failure.message)
        except Dropped:
            pass

    do_GET = do_PUT = do_POST = do_DELETE = do_HEAD = handle_any

    def control(self, raw_path, body):
        parts = raw_path.split("/")
        what, bucket = parts[2], urllib.parse.unquote(parts[3])
        state = bucket_state(bucket)
        with LOCK:
            if what == "log":
                text = "".join(json.dumps(entry) + "\n" for entry in state["log"])
                return self.reply(200, text.encode())
            if what == "fault":
                state["faults"].append(json.loads(body))
            elif what == "config":
                state.update(json.loads(body))
            elif what == "release":
                # The held requests go; later stalls wait for the next release.
                state.setdefault("released", threading.Event()).set()
                state["released"] = threading.Event()
        self.reply(200)

    def fault(self, state, op, query, key):
        self.current_fault = None
        with LOCK:
            for f in state["faults"]:
                if f.get("op") != op or f.get("times", 1) <= 0:
                    continue
                if "part" in f and str(f["part"]) != query.get("partNumber"):
                    continue
                if "key" in f and f["key"] != key:
                    continue
                f["times"] = f.get("times", 1) - 1
                self.current_fault = f["mode"]
                if f["mode"].startswith("status:"):
                    status = int(f["mode"].split(":")[1])
                    raise S3Failure(status, "InternalError" if status >= 500 else "InjectedFailure", "arranged by the test")
                break
            released = state.setdefault("released", threading.Event())
        if self.current_fault == "stall":
            # Held until the test lets it go, then dropped unanswered and never carried out.
            released.wait()
            self.close_connection = True
            raise Dropped()

    # --- signatures -----------------------------------------------------------
    def verify(self, raw_path, raw_query, body):
        auth = self.headers.get("Authorization", "")
        if not auth.startswith("AWS4-HMAC-SHA256 "):
            raise S3Failure(403, "AccessDenied", "the request is not signed")
        fields = dict(item.strip().split("=", 1) for item in auth[len("AWS4-HMAC-SHA256 "):].split(","))
        access_key, date, region, service, terminal = fields["Credential"].split("/")
        if access_key not in KEYS:
            raise S3Failure(403, "InvalidAccessKeyId", "The AWS Access Key Id you provided does not exist in our records.")
        if access_key == "TOKENKEY":
            token = self.headers.get("x-amz-security-token")
            if token == "expired-token":
                raise S3Failure(400, "ExpiredToken", "The provided token has expired.")
            if token != "valid-token":
                raise S3Failure(400, "InvalidToken", "The provided token is malformed or otherwise invalid.")
        payload = self.headers.get("x-amz-content-sha256")
        if payload is None:
            raise S3Failure(400, "InvalidRequest", "Missing required header for this request: x-amz-content-sha256")
        if payload != "UNSIGNED-PAYLOAD" and payload != hashlib.sha256(body).hexdigest():
            raise S3Failure(400, "XAmzContentSHA256Mismatch", "The provided 'x-amz-content-sha256' header does not match what was computed.")
        amz_date = self.headers.get("x-amz-date", "")
        signed = fields["SignedHeaders"].split(";")
        if "host" not in signed or "x-amz-date" not in signed or "x-amz-content-sha256" not in signed:
            raise S3Failure(403, "AccessDenied", "host, x-amz-date and x-amz-content-sha256 must be signed")
        when = datetime.strptime(amz_date, "%Y%m%dT%H%M%SZ").replace(tzinfo=timezone.utc).timestamp()
        if abs(time.time() - when) > 900:
            raise S3Failure(403, "RequestTimeTooSkewed", "The difference between the request time and the current time is too large.")
        query = sorted((quote(n), quote(v)) for n, v in parse_query(raw_query))
        headers = []
        for name in signed:
            values = self.headers.get_all(name) or []
            headers.append(name + ":" + ",".join(" ".join(v.split()) for v in values))
        canonical = "\n".join([self.command, raw_path, "&".join(n + "=" + v for n, v in query)] + headers +
                              ["", ";".join(signed), payload])
        scope = "/".join([date, region, service, terminal])
        to_sign = "\n".join(["AWS4-HMAC-SHA256", amz_date, scope, hashlib.sha256(canonical.encode()).hexdigest()])
        key = ("AWS4" + KEYS[access_key]).encode()
        for part in (date, region, service, terminal):
            key = hmac.new(key, part.encode(), hashlib.sha256).digest()
        expected = hmac.new(key, to_sign.encode(), hashlib.sha256).hexdigest()
        if region != REGION or expected != fields["Signature"]:
            raise S3Failure(403, "SignatureDoesNotMatch", "The request signature we calculated does not match the signature you provided.")

    def address(self, raw_path):
        host = (self.headers.get("Host") or "").split(":")[0]
        path = urllib.parse.unquote(raw_path)
        if host.endswith(".s3.localhost"):
            return host[: -len(".s3.localhost")], path[1:]
        _, bucket, rest = (path + ("/" if path.count("/") == 1 else "")).split("/", 2)
        return bucket, rest

    def operation(self, key, query):
        m = self.command
        if key == "":
            if m == "GET" and "uploads" in query:
                return "ListMultipartUploads"
            if m == "GET":
                return "ListObjectsV2"
            if m == "POST" and "delete" in query:
                return "DeleteObjects"
            raise S3Failure(501, "NotImplemented", "not served by the test server")
        if m == "POST" and "uploads" in query:
            return "CreateMultipartUpload"
        if m == "POST" and "uploadId" in query:
            return "CompleteMultipartUpload"
        if m == "PUT" and "uploadId" in query:
            return "UploadPartCopy" if self.headers.get("x-amz-copy-source") else "UploadPart"
        if m == "PUT":
            return "CopyObject" if self.headers.get("x-amz-copy-source") else "PutObject"
        if m == "GET" and "uploadId" in query:
            return "ListParts"
        if m == "DELETE" and "uploadId" in query:
            return "AbortMultipartUpload"
        return {"GET": "GetObject", "HEAD": "HeadObject", "DELETE": "DeleteObject"}[m]

    # --- operations -----------------------------------------------------------
    def op_ListObjectsV2(self, state, key, query, body):
        if self.current_fault == "garbage":
            return self.reply(200, b"this is no listing")
        prefix, delimiter = query.get("prefix", ""), query.get("delimiter")
        token = query.get("continuation-token")
        with LOCK:
            keys = sorted(k for k in state["objects"] if k.startswith(prefix))
            page = state["pageSize"]
        items = []  # (sort key, kind, value)
        seen = set()
        for k in keys:
            rest = k[len(prefix):]
            if delimiter and delimiter in rest:
                folder = prefix + rest.split(delimiter, 1)[0] + delimiter
                if folder not in seen:
                    seen.add(folder)
                    items.append((folder, "prefix"))
            else:
                items.append((k, "key"))
        if token:
            items = [i for i in items if i[0] > token]
        truncated = len(items) > page
        items = items[:page]
        out = ["<ListBucketResult><Prefix>%s</Prefix><KeyCount>%d</KeyCount>" % (escape(prefix), len(items))]
        out.append("<IsTruncated>%s</IsTruncated>" % ("true" if truncated else "false"))
        if truncated:
            out.append("<NextContinuationToken>%s</NextContinuationToken>" % escape(items[-1][0]))
        with LOCK:
            for name, kind in items:
                if kind == "key":
                    data, mtime = state["objects"][name]
                    out.append("<Contents><Key>%s</Key><Size>%d</Size><LastModified>%s</LastModified></Contents>" % (escape(name), len(data), iso(mtime)))
        for name, kind in items:
            if kind == "prefix":
                out.append("<CommonPrefixes><Prefix>%s</Prefix></CommonPrefixes>" % escape(name))
        out.append("</ListBucketResult>")
        self.xml(200, "".join(out))

    def object(self, state, key):
        with LOCK:
            if key not in state["objects"]:
                raise S3Failure(404, "NoSuchKey", "The specified key does not exist.")
            return state["objects"][key]

    def op_HeadObject(self, state, key, query, body):
        data, mtime = self.object(state, key)
        self.reply(200, b"", {"Content-Length": str(len(data)), "ETag": '"%s"' % hashlib.md5(data).hexdigest(),
                               "Last-Modified": datetime.fromtimestamp(mtime, timezone.utc).strftime("%a, %d %b %Y %H:%M:%S GMT")})

    def op_GetObject(self, state, key, query, body):
        data, _ = self.object(state, key)
        rng = self.headers.get("Range")
        if rng:
            start = int(rng[len("bytes="):].split("-")[0])
            if start >= len(data):
                raise S3Failure(416, "InvalidRange", "The requested range is not satisfiable")
            if self.current_fault == "cut":
                return self.cut(data[start:])
            return self.reply(206, data[start:], {"Content-Range": "bytes %d-%d/%d" % (start, len(data) - 1, len(data))})
        if self.current_fault == "cut":
            return self.cut(data)
        self.reply(200, data)

    def cut(self, data):
        # Promises the whole body, sends half of it and closes the connection.
        self.send_response(200)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data[: len(data) // 2])
        self.wfile.flush()
        self.close_connection = True
        self.connection.shutdown(2)

    def op_PutObject(self, state, key, query, body):
        with LOCK:
            state["objects"][key] = (body, time.time())
        self.reply(200, b"", {"ETag": '"%s"' % hashlib.md5(body).hexdigest()})

    def source(self):
        src = urllib.parse.unquote(self.headers["x-amz-copy-source"]).lstrip("/")
        bucket, key = src.split("/", 1)
        return self.object(bucket_state(bucket), key)[0]

    def op_CopyObject(self, state, key, query, body):
        data = self.source()
        with LOCK:
            state["objects"][key] = (data, time.time())
        self.xml(200, "<CopyObjectResult><ETag>\"%s\"</ETag></CopyObjectResult>" % hashlib.md5(data).hexdigest())

    def op_DeleteObject(self, state, key, query, body):
        with LOCK:
            state["objects"].pop(key, None)
        self.reply(204)

    def op_DeleteObjects(self, state, key, query, body):
        if self.headers.get("Content-MD5") is None:
            raise S3Failure(400, "InvalidRequest", "Missing required header for this request: Content-MD5")
        root = ET.fromstring(body)
        out = ["<DeleteResult>"]
        for obj in root.iter("{http://s3.amazonaws.com/doc/2006-03-01/}Object"):
            k = obj.find("{http://s3.amazonaws.com/doc/2006-03-01/}Key").text or ""
            with LOCK:
                state["objects"].pop(k, None)
            out.append("<Deleted><Key>%s</Key></Deleted>" % escape(k))
        out.append("</DeleteResult>")
        self.xml(200, "".join(out))

    def upload(self, state, key, query):
        with LOCK:
            up = state["uploads"].get(query.get("uploadId"))
        if up is None or up["key"] != key:
            raise S3Failure(404, "NoSuchUpload", "The specified upload does not exist.")
        return up

    def op_CreateMultipartUpload(self, state, key, query, body):
        upload_id = uuid.uuid4().hex
        with LOCK:
            state["uploads"][upload_id] = {"key": key, "initiated": time.time(), "parts": {}}
        if self.current_fault == "noid":
            return self.xml(200, "<InitiateMultipartUploadResult><Key>%s</Key></InitiateMultipartUploadResult>" % escape(key))
        self.xml(200, "<InitiateMultipartUploadResult><Key>%s</Key><UploadId>%s</UploadId></InitiateMultipartUploadResult>" % (escape(key), upload_id))

    def op_UploadPart(self, state, key, query, body):
        up = self.upload(state, key, query)
        tag = '"%s"' % hashlib.md5(body).hexdigest()
        with LOCK:
            up["parts"][int(query["partNumber"])] = (body, tag)
        self.reply(200, b"", {} if self.current_fault == "noetag" else {"ETag": tag})

    def op_UploadPartCopy(self, state, key, query, body):
        up = self.upload(state, key, query)
        data = self.source()
        first, last = (int(x) for x in self.headers["x-amz-copy-source-range"][len("bytes="):].split("-"))
        piece = data[first:last + 1]
        tag = '"%s"' % hashlib.md5(piece).hexdigest()
        with LOCK:
            up["parts"][int(query["partNumber"])] = (piece, tag)
        if self.current_fault == "noetag":
            return self.xml(200, "<CopyPartResult></CopyPartResult>")
        self.xml(200, "<CopyPartResult><ETag>%s</ETag></CopyPartResult>" % escape(tag))

    def op_CompleteMultipartUpload(self, state, key, query, body):
        up = self.upload(state, key, query)
        root = ET.fromstring(body)
        ns = "{http://s3.amazonaws.com/doc/2006-03-01/}"
        data = b""
        for part in root.iter(ns + "Part"):
            number = int(part.find(ns + "PartNumber").text)
            tag = part.find(ns + "ETag").text
            held = up["parts"].get(number)
            if held is None or held[1] != tag:
                return self.xml(200, "<Error><Code>InvalidPart</Code><Message>One or more of the specified parts could not be found.</Message></Error>")
            data += held[0]
        with LOCK:
            state["objects"][key] = (data, time.time())
            del state["uploads"][query["uploadId"]]
        self.xml(200, "<CompleteMultipartUploadResult><Key>%s</Key></CompleteMultipartUploadResult>" % escape(key))

    def op_AbortMultipartUpload(self, state, key, query, body):
        self.upload(state, key, query)
        with LOCK:
            del state["uploads"][query["uploadId"]]
        self.reply(204)

    def op_ListMultipartUploads(self, state, key, query, body):
        prefix = query.get("prefix", "")
        with LOCK:
            ups = sorted(((u["key"], i, u["initiated"]) for i, u in state["uploads"].items() if u["key"].startswith(prefix)))
        out = ["<ListMultipartUploadsResult><IsTruncated>false</IsTruncated>"]
        for k, i, t in ups:
            out.append("<Upload><Key>%s</Key><UploadId>%s</UploadId><Initiated>%s</Initiated></Upload>" % (escape(k), i, iso(t)))
        out.append("</ListMultipartUploadsResult>")
        self.xml(200, "".join(out))

    def op_ListParts(self, state, key, query, body):
        up = self.upload(state, key, query)
        marker = int(query.get("part-number-marker", "0"))
        with LOCK:
            numbers = sorted(n for n in up["parts"] if n > marker)
            page = state["pageSize"]
        truncated = len(numbers) > page
        numbers = numbers[:page]
        out = ["<ListPartsResult><IsTruncated>%s</IsTruncated>" % ("true" if truncated else "false")]
        if truncated:
            out.append("<NextPartNumberMarker>%d</NextPartNumberMarker>" % numbers[-1])
        for n in numbers:
            data, tag = up["parts"][n]
            out.append("<Part><PartNumber>%d</PartNumber><Size>%d</Size><ETag>%s</ETag></Part>" % (n, len(data), escape(tag)))
        out.append("</ListPartsResult>")
        self.xml(200, "".join(out))


def main():
    port = int(sys.argv[1])
    server = ThreadingHTTPServer(("127.0.0.1", port), Handler)
    server.daemon_threads = True
    server.serve_forever()


if __name__ == "__main__":
    main()
