#!/usr/bin/env python3
"""HeaderTool: generates the reflection code of UCLASS, USTRUCT and UENUM declarations.

For every header with reflection markup it writes <Name>.generated.h (the GENERATED_BODY expansions and the
StaticEnum declarations), and for every module one <Module>.gen.cpp holding the registration tables that the
host's CoreUObject turns into UClass, UScriptStruct, UEnum, FProperty and UFunction objects.

The subset is what the host needs: class registration with flags, config name and metadata; reflected
properties of any type the host's property system knows (unknown types become opaque values); callable
UFUNCTIONs (member, const and static) whose parameters live in a generated parameter struct; structs; enums.

Usage:
    HeaderTool.py --output-dir DIR --manifest FILE [--stamp FILE] [--touch-module-files]

The manifest lists one "<Module>\t<absolute header path>" per line. Every module named in the manifest gets a
<Module>.gen.cpp (empty of types when none of its headers has markup). Files are rewritten only when their
content changes, so unchanged headers do not trigger recompiles.
"""

import argparse
import os
import re
import sys

# ---------------------------------------------------------------------------------------------------------------
# Errors
# ---------------------------------------------------------------------------------------------------------------


class HeaderError(Exception):
    def __init__(self, path, line, message):
        super().__init__(f"{path}:{line}: error: {message}")


# ---------------------------------------------------------------------------------------------------------------
# Tokenizer
# ---------------------------------------------------------------------------------------------------------------


class Token:
    __slots__ = ("kind", "text", "line", "end_line")

    def __init__(self, kind, text, line, end_line=None):
        self.kind = kind  # "ident", "number", "string", "char", "punct", "comment"
        self.text = text
        self.line = line
        self.end_line = line if end_line is None else end_line

    def __repr__(self):
        return f"Token({self.kind}, {self.text!r}, {self.line})"


_PUNCT3 = ("...", "<=>", "->*")
_PUNCT2 = ("::", "->", "==", "!=", "<=", "&&", "||", "++", "--", "+=", "-=", "*=", "/=", "%=", "&=", "|=",
           "^=", ".*", "##")


def tokenize(path, source):
    tokens = []
    i = 0
    n = len(source)
    line = 1
    at_line_start = True
    while i < n:
        c = source[i]
        if c == "\n":
            line += 1
            i += 1
            at_line_start = True
            continue
        if c in " \t\r\f\v":
            i += 1
            continue
        if c == "\\" and i + 1 < n and source[i + 1] == "\n":
            i += 2
            line += 1
            continue
        if c == "#" and at_line_start:
            # Preprocessor directive: skipped whole, with its continuation lines and comments.
            while i < n and source[i] != "\n":
                if source[i] == "\\" and i + 1 < n and source[i + 1] == "\n":
                    i += 2
                    line += 1
                    continue
                if source.startswith("/*", i):
                    end = source.find("*/", i + 2)
                    if end < 0:
                        raise HeaderError(path, line, "unterminated comment")
                    line += source.count("\n", i, end)
                    i = end + 2
                    continue
                if source.startswith("//", i):
                    while i < n and source[i] != "\n":
                        i += 1
                    break
                i += 1
            continue
        at_line_start = False
        if source.startswith("//", i):
            end = source.find("\n", i)
            if end < 0:
                end = n
            tokens.append(Token("comment", source[i:end], line))
            i = end
            continue
        if source.startswith("/*", i):
            end = source.find("*/", i + 2)
            if end < 0:
                raise HeaderError(path, line, "unterminated comment")
            text = source[i:end + 2]
            start_line = line
            line += text.count("\n")
            tokens.append(Token("comment", text, start_line, line))
            i = end + 2
            continue
        if c.isalpha() or c == "_":
            j = i + 1
            while j < n and (source[j].isalnum() or source[j] == "_"):
                j += 1
            word = source[i:j]
            # String prefixes (u8"", u"", U"", L"") and raw strings.
            if j < n and source[j] == '"' and word in ("u8", "u", "U", "L", "R", "u8R", "uR", "UR", "LR"):
                if word.endswith("R"):
                    k = source.find("(", j)
                    delimiter = source[j + 1:k]
                    end = source.find(")" + delimiter + '"', k)
                    if k < 0 or end < 0:
                        raise HeaderError(path, line, "unterminated raw string")
                    raw = source[k + 1:end]
                    tokens.append(Token("string", raw_to_literal(raw), line))
                    line += source.count("\n", i, end)
                    i = end + len(delimiter) + 2
                    continue
                i = j
                continue
            tokens.append(Token("ident", word, line))
            i = j
            continue
        if c.isdigit() or (c == "." and i + 1 < n and source[i + 1].isdigit()):
            j = i + 1
            while j < n and (source[j].isalnum() or source[j] in "._'" or
                             (source[j] in "+-" and source[j - 1] in "eEpP")):
                j += 1
            tokens.append(Token("number", source[i:j], line))
            i = j
            continue
        if c == '"' or c == "'":
            j = i + 1
            while j < n and source[j] != c:
                if source[j] == "\\":
                    j += 1
                if j < n and source[j] == "\n":
                    raise HeaderError(path, line, "newline in literal")
                j += 1
            if j >= n:
                raise HeaderError(path, line, "unterminated literal")
            tokens.append(Token("string" if c == '"' else "char", source[i:j + 1], line))
            i = j + 1
            continue
        for punct in _PUNCT3 + _PUNCT2:
            if source.startswith(punct, i):
                tokens.append(Token("punct", punct, line))
                i += len(punct)
                break
        else:
            tokens.append(Token("punct", c, line))
            i += 1
    return tokens


def raw_to_literal(raw):
    return '"' + raw.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") + '"'


_SIMPLE_ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "0": "\0", "\\": "\\", '"': '"', "'": "'", "a": "\a",
                   "b": "\b", "f": "\f", "v": "\v", "?": "?"}


def unescape_string(path, line, literal):
    """Value of a C string literal token (quotes included)."""
    body = literal[1:-1]
    out = []
    i = 0
    while i < len(body):
        c = body[i]
        if c != "\\":
            out.append(c)
            i += 1
            continue
        i += 1
        if i >= len(body):
            raise HeaderError(path, line, "bad escape in string")
        e = body[i]
        if e in _SIMPLE_ESCAPES and not (e == "0" and i + 1 < len(body) and body[i + 1] in "01234567"):
            out.append(_SIMPLE_ESCAPES[e])
            i += 1
        elif e in "01234567":
            j = i
            while j < len(body) and j < i + 3 and body[j] in "01234567":
                j += 1
            out.append(chr(int(body[i:j], 8)))
            i = j
        elif e == "x":
            j = i + 1
            while j < len(body) and body[j] in "0123456789abcdefABCDEF":
                j += 1
            out.append(chr(int(body[i + 1:j], 16)))
            i = j
        elif e in "uU":
            width = 4 if e == "u" else 8
            out.append(chr(int(body[i + 1:i + 1 + width], 16)))
            i += 1 + width
        else:
            raise HeaderError(path, line, f"unknown escape \\{e}")
    return "".join(out)


# ---------------------------------------------------------------------------------------------------------------
# Comments to tooltips
# ---------------------------------------------------------------------------------------------------------------


def tooltip_from_comment(comment):
    """The editor's tooltip for a declaration comment.

    Comment markers are removed wherever they occur (a "/*" inside the text goes too, as the engine's tool does),
    the javadoc gutter of each line and the surrounding white space are dropped, and the lines are joined by
    line feeds with leading and trailing empty lines removed.
    """
    text = comment
    if "/*" in text:
        text = text.replace("/**", "").replace("/*", "").replace("*/", "")
    lines = []
    for raw_line in text.split("\n"):
        current = raw_line.strip()
        if current.startswith("//"):
            current = current.lstrip("/").strip()
        if current.startswith("*"):
            current = current.lstrip("*").strip()
        lines.append(current)
    while lines and not lines[0]:
        lines.pop(0)
    while lines and not lines[-1]:
        lines.pop()
    return "\n".join(lines)


# ---------------------------------------------------------------------------------------------------------------
# Model
# ---------------------------------------------------------------------------------------------------------------


class Specifiers:
    def __init__(self):
        self.items = []  # (lower-case key, original key, value or None) in order
        self.meta = []  # (key, value) in order

    def has(self, key):
        key = key.lower()
        return any(k == key for k, _, _ in self.items)

    def get(self, key):
        key = key.lower()
        for k, _, v in self.items:
            if k == key:
                return v
        return None

    def meta_value(self, key):
        for k, v in self.meta:
            if k.lower() == key.lower():
                return v
        return None

    def set_meta(self, key, value):
        for index, (k, _) in enumerate(self.meta):
            if k.lower() == key.lower():
                self.meta[index] = (k, value)
                return
        self.meta.append((key, value))


class PropertyDecl:
    def __init__(self, name, cpp_type, specifiers, comment, line):
        self.name = name
        self.cpp_type = cpp_type
        self.specifiers = specifiers
        self.comment = comment
        self.line = line


class ParamDecl:
    def __init__(self, name, declared_type, value_type, is_const_ref, is_out, is_ref, default=None):
        self.default = default
        self.name = name
        self.declared_type = declared_type
        self.value_type = value_type
        self.is_const_ref = is_const_ref
        self.is_out = is_out
        self.is_ref = is_ref


class FunctionDecl:
    def __init__(self, name, return_type, params, specifiers, comment, line, is_static, is_const, is_virtual,
                 access):
        self.name = name
        self.return_type = return_type
        self.params = params
        self.specifiers = specifiers
        self.comment = comment
        self.line = line
        self.is_static = is_static
        self.is_const = is_const
        self.is_virtual = is_virtual
        self.access = access


class ClassDecl:
    def __init__(self, kind, name, base, specifiers, comment, line):
        self.kind = kind  # "class" or "struct"
        self.name = name
        self.base = base
        self.specifiers = specifiers
        self.comment = comment
        self.line = line
        self.body_line = None
        self.body_macro = None
        self.properties = []
        self.functions = []


class EnumDecl:
    def __init__(self, name, underlying, is_scoped, specifiers, comment, line):
        self.name = name
        self.underlying = underlying
        self.is_scoped = is_scoped
        self.specifiers = specifiers
        self.comment = comment
        self.line = line
        self.entries = []  # (name, Specifiers or None, comment)


class HeaderInfo:
    def __init__(self, module, path):
        self.module = module
        self.path = path
        self.base = os.path.splitext(os.path.basename(path))[0]
        self.classes = []
        self.structs = []
        self.enums = []
        self.module_relative_path, self.include_path = module_paths(path)

    def has_types(self):
        return bool(self.classes or self.structs or self.enums)


def module_paths(path):
    """(path relative to the module folder, path relative to its Public/Private/Classes folder)."""
    parts = os.path.normpath(path).split(os.sep)
    for index in range(len(parts) - 2, -1, -1):
        if parts[index] in ("Public", "Private", "Classes", "Internal"):
            return "/".join(parts[index:]), "/".join(parts[index + 1:])
    return parts[-1], parts[-1]


# ---------------------------------------------------------------------------------------------------------------
# Parser
# ---------------------------------------------------------------------------------------------------------------

_MARKUP = ("UCLASS", "USTRUCT", "UENUM", "UINTERFACE")
_BODY_MACROS = ("GENERATED_BODY", "GENERATED_UCLASS_BODY", "GENERATED_USTRUCT_BODY", "GENERATED_IINTERFACE_BODY",
                "GENERATED_UINTERFACE_BODY")
_DECL_NOISE = ("static", "virtual", "inline", "FORCEINLINE", "FORCENOINLINE", "explicit", "constexpr",
               "consteval", "mutable", "friend")


class Parser:
    def __init__(self, path, tokens):
        self.path = path
        self.all_tokens = tokens
        self.tokens = [t for t in tokens if t.kind != "comment"]
        # Comment attached to each significant token: the last comment block since the previous one.
        self.comments = []
        pending = None
        last_comment_line = None
        for token in tokens:
            if token.kind == "comment":
                is_line_comment = token.text.startswith("//")
                if (pending is not None and is_line_comment and pending.startswith("//") and
                        last_comment_line is not None and token.line == last_comment_line + 1):
                    pending = pending + "\n" + token.text
                else:
                    pending = token.text
                last_comment_line = token.end_line
                continue
            self.comments.append(pending)
            pending = None
            last_comment_line = None
        self.pos = 0

    # -- helpers ---------------------------------------------------------------------------------------------

    def error(self, message, token=None):
        token = token or (self.tokens[self.pos] if self.pos < len(self.tokens) else
                          (self.tokens[-1] if self.tokens else Token("punct", "", 1)))
        return HeaderError(self.path, token.line, message)

    def peek(self, offset=0):
        index = self.pos + offset
        return self.tokens[index] if index < len(self.tokens) else None

    def next(self):
        token = self.peek()
        if token is None:
            raise self.error("unexpected end of file")
        self.pos += 1
        return token

    def expect(self, text):
        token = self.next()
        if token.text != text:
            raise self.error(f"expected '{text}' but found '{token.text}'", token)
        return token

    def at(self, text, offset=0):
        token = self.peek(offset)
        return token is not None and token.text == text and token.kind in ("punct", "ident")

    def comment_at(self, index):
        return self.comments[index] if index < len(self.comments) else None

    def skip_balanced(self):
        """Skips a balanced (), [] or {} group starting at the current token; returns its inner tokens."""
        opener = self.next()
        closer = {"(": ")", "[": "]", "{": "}"}[opener.text]
        depth = 1
        inner = []
        while True:
            token = self.next()
            if token.kind == "punct" and token.text in "([{":
                depth += 1
            elif token.kind == "punct" and token.text in ")]}":
                depth -= 1
                if depth == 0:
                    if token.text != closer:
                        raise self.error(f"mismatched '{token.text}'", token)
                    return inner
            inner.append(token)

    # -- specifiers ------------------------------------------------------------------------------------------

    def parse_specifiers(self):
        self.expect("(")
        start = self.pos - 1
        self.pos = start
        inner = self.skip_balanced()
        specifiers = Specifiers()
        for item in split_top_level(inner, ","):
            if not item:
                continue
            key_token = item[0]
            if key_token.kind != "ident":
                raise self.error(f"bad specifier '{key_token.text}'", key_token)
            key = key_token.text
            if len(item) == 1:
                specifiers.items.append((key.lower(), key, None))
                continue
            if item[1].text != "=":
                raise self.error(f"expected '=' after specifier '{key}'", item[1])
            value_tokens = item[2:]
            if key.lower() == "meta":
                if not value_tokens or value_tokens[0].text != "(" or value_tokens[-1].text != ")":
                    raise self.error("meta needs a parenthesised list", key_token)
                for meta_item in split_top_level(value_tokens[1:-1], ","):
                    if not meta_item:
                        continue
                    meta_key = meta_item[0].text
                    if len(meta_item) == 1:
                        specifiers.set_meta(meta_key, "")
                    else:
                        if meta_item[1].text != "=":
                            raise self.error(f"expected '=' after meta key '{meta_key}'", meta_item[1])
                        specifiers.set_meta(meta_key, self.specifier_value(meta_item[2:], meta_item[0]))
                continue
            specifiers.items.append((key.lower(), key, self.specifier_value(value_tokens, key_token)))
        return specifiers

    def specifier_value(self, tokens, at_token):
        if not tokens:
            raise self.error("missing value", at_token)
        if all(t.kind == "string" for t in tokens):
            return "".join(unescape_string(self.path, t.line, t.text) for t in tokens)
        if tokens[0].text == "(" and tokens[-1].text == ")":
            return ", ".join(join_tokens(part) for part in split_top_level(tokens[1:-1], ","))
        return join_tokens(tokens)

    # -- top level -------------------------------------------------------------------------------------------

    def parse(self, header):
        while self.pos < len(self.tokens):
            token = self.peek()
            if token.kind == "ident" and token.text in _MARKUP and self.at("(", 1):
                comment = self.comment_at(self.pos)
                self.pos += 1
                specifiers = self.parse_specifiers()
                if token.text == "UENUM":
                    header.enums.append(self.parse_enum(specifiers, comment, token))
                elif token.text == "UINTERFACE":
                    raise self.error("UINTERFACE is not supported by this HeaderTool", token)
                else:
                    decl = self.parse_class(token.text, specifiers, comment, token)
                    (header.classes if token.text == "UCLASS" else header.structs).append(decl)
                continue
            if token.kind == "ident" and token.text in ("UPROPERTY", "UFUNCTION") and self.at("(", 1):
                raise self.error(f"{token.text} outside a reflected class", token)
            self.pos += 1

    def parse_class(self, markup, specifiers, comment, markup_token):
        keyword = self.next()
        if keyword.text not in ("class", "struct"):
            raise self.error(f"{markup} must be followed by a class or struct", keyword)
        # Skip export macros and attributes up to the name: the name is the identifier before ':', '{' or 'final'.
        names = []
        while not (self.at(":") or self.at("{") or self.at(";")):
            token = self.next()
            if token.text == "[" and self.at("["):
                self.pos -= 1
                self.skip_balanced()
                continue
            if token.kind == "ident" and token.text != "final":
                names.append(token)
        if not names or self.at(";"):
            raise self.error(f"{markup} needs a class definition", keyword)
        name = names[-1].text
        base = None
        if self.at(":"):
            self.next()
            base_tokens = []
            while not self.at("{"):
                base_tokens.append(self.next())
            first_base = split_top_level(base_tokens, ",")[0]
            first_base = [t for t in first_base if t.text not in ("public", "protected", "private", "virtual")]
            base = join_tokens(first_base)
        decl = ClassDecl(keyword.text, name, base, specifiers, comment, markup_token.line)
        self.expect("{")
        access = "private" if keyword.text == "class" else "public"
        while True:
            token = self.peek()
            if token is None:
                raise self.error(f"unterminated class {name}")
            if token.text == "}" and token.kind == "punct":
                self.next()
                break
            if token.kind == "ident" and token.text in ("public", "protected", "private") and self.at(":", 1):
                access = token.text
                self.pos += 2
                continue
            if token.kind == "ident" and token.text in _BODY_MACROS and self.at("(", 1):
                decl.body_line = token.line
                decl.body_macro = token.text
                self.pos += 1
                self.skip_balanced()
                if self.at(";"):
                    self.next()
                if token.text == "GENERATED_UCLASS_BODY":
                    access = "public"
                continue
            if token.kind == "ident" and token.text == "UPROPERTY" and self.at("(", 1):
                prop_comment = self.comment_at(self.pos)
                self.pos += 1
                prop_specifiers = self.parse_specifiers()
                decl.properties.append(self.parse_property(prop_specifiers, prop_comment, token))
                continue
            if token.kind == "ident" and token.text == "UFUNCTION" and self.at("(", 1):
                func_comment = self.comment_at(self.pos)
                self.pos += 1
                func_specifiers = self.parse_specifiers()
                decl.functions.append(self.parse_function(func_specifiers, func_comment, token, access, name))
                continue
            if token.kind == "ident" and token.text in _MARKUP and self.at("(", 1):
                raise self.error(f"nested {token.text} is not supported", token)
            self.skip_member()
        if self.at(";"):
            self.next()
        if decl.body_line is None:
            raise self.error(f"{name} has no GENERATED_BODY()", markup_token)
        return decl

    def skip_member(self):
        """Skips one member declaration or definition of a class body."""
        first = True
        while True:
            token = self.peek()
            if token is None:
                raise self.error("unexpected end of file in class body")
            if not first and token.kind == "ident" and (
                    token.text in ("UPROPERTY", "UFUNCTION") + _BODY_MACROS or
                    (token.text in ("public", "protected", "private") and self.at(":", 1))):
                # A macro line without ';' ends here: never swallow the next reflected member.
                return
            first = False
            if token.kind == "punct" and token.text == "}":
                return
            if token.kind == "punct" and token.text == ";":
                self.next()
                return
            if token.kind == "punct" and token.text in "([":
                self.skip_balanced()
                continue
            if token.kind == "punct" and token.text == "{":
                self.skip_balanced()
                # A function body ends the member; a nested type or brace initialiser continues to its ';'.
                if self.at(";"):
                    self.next()
                    return
                following = self.peek()
                if following is not None and following.kind == "ident" and following.text not in (
                        "const", "override", "final", "noexcept"):
                    # e.g. "struct FInner { ... } Value;" keeps going; a function body is followed by a new member.
                    return
                if following is not None and following.kind == "punct" and following.text in ("}", "{"):
                    return
                continue
            self.next()

    def read_declaration(self, start_token):
        """Tokens of a declaration up to its ';' (initialisers included), and whether a body followed."""
        tokens = []
        while True:
            token = self.peek()
            if token is None:
                raise self.error("unterminated declaration", start_token)
            if token.kind == "punct" and token.text == ";":
                self.next()
                return tokens, False
            if token.kind == "punct" and token.text == "{":
                group_start = self.pos
                self.skip_balanced()
                tokens.extend(self.tokens[group_start:self.pos])
                if self.at(";"):
                    self.next()
                    return tokens, False
                if tokens and self.is_function_body(tokens):
                    return tokens, True
                continue
            if token.kind == "punct" and token.text in "([":
                group_start = self.pos
                self.skip_balanced()
                tokens.extend(self.tokens[group_start:self.pos])
                continue
            tokens.append(self.next())

    @staticmethod
    def is_function_body(tokens):
        # The brace group follows a parameter list (and qualifiers): a body, not an initialiser.
        depth = 0
        index = len(tokens) - 1
        # walk back over the brace group itself
        while index >= 0:
            text = tokens[index].text
            if text == "}":
                depth += 1
            elif text == "{":
                depth -= 1
                if depth == 0:
                    break
            index -= 1
        index -= 1
        while index >= 0 and tokens[index].text in ("const", "override", "final", "noexcept"):
            index -= 1
        return index >= 0 and tokens[index].text == ")"

    def parse_property(self, specifiers, comment, markup_token):
        tokens, has_body = self.read_declaration(markup_token)
        if has_body:
            raise self.error("UPROPERTY must declare a variable", markup_token)
        # The declarator ends at the first top-level '=', '{', ':' (bit field) or '['.
        angle = 0
        end = len(tokens)
        for index, token in enumerate(tokens):
            if token.text == "<":
                angle += 1
            elif token.text == ">":
                angle -= 1
            elif angle == 0 and token.text in ("=", "{", "["):
                end = index
                break
            elif angle == 0 and token.text == ":" and index > 0:
                raise self.error("bit-field UPROPERTYs are not supported; declare a plain bool", token)
        declarator = [t for t in tokens[:end] if t.text not in _DECL_NOISE]
        if end < len(tokens) and tokens[end].text == "[":
            raise self.error("static array UPROPERTYs are not supported", tokens[end])
        if len(declarator) < 2 or declarator[-1].kind != "ident":
            raise self.error("cannot read the UPROPERTY declaration", markup_token)
        name = declarator[-1].text
        cpp_type = join_tokens(declarator[:-1])
        if cpp_type.startswith("const ") or cpp_type.endswith("&"):
            raise self.error(f"UPROPERTY {name} must not be const or a reference", markup_token)
        return PropertyDecl(name, cpp_type, specifiers, comment, markup_token.line)

    def parse_function(self, specifiers, comment, markup_token, access, class_name):
        tokens, _ = self.read_declaration(markup_token)
        # Find the parameter list: the first top-level '(' preceded by an identifier.
        paren = None
        angle = 0
        for index, token in enumerate(tokens):
            if token.text == "<":
                angle += 1
            elif token.text == ">":
                angle -= 1
            elif token.text == "(" and angle == 0 and index > 0 and tokens[index - 1].kind == "ident":
                if tokens[index - 1].text in ("UPARAM",):
                    continue
                paren = index
                break
        if paren is None:
            raise self.error("cannot read the UFUNCTION declaration", markup_token)
        name = tokens[paren - 1].text
        prefix = tokens[:paren - 1]
        is_static = any(t.text == "static" for t in prefix)
        is_virtual = any(t.text == "virtual" for t in prefix)
        return_tokens = [t for t in prefix if t.text not in _DECL_NOISE and not is_api_macro(t.text)]
        if len(return_tokens) > 1 and return_tokens[0].text == "const" and return_tokens[-1].text != "*":
            return_tokens = return_tokens[1:]
        return_type = join_tokens(return_tokens)
        if not return_type:
            raise self.error(f"UFUNCTION {name} has no return type", markup_token)
        # Parameter list tokens between the matching parentheses.
        depth = 0
        close = None
        for index in range(paren, len(tokens)):
            text = tokens[index].text
            if text == "(":
                depth += 1
            elif text == ")":
                depth -= 1
                if depth == 0:
                    close = index
                    break
        if close is None:
            raise self.error("unterminated parameter list", markup_token)
        trailing = [t.text for t in tokens[close + 1:]]
        is_const = "const" in trailing[:3]
        params = []
        for param_tokens in split_top_level(tokens[paren + 1:close], ","):
            if not param_tokens or (len(param_tokens) == 1 and param_tokens[0].text == "void"):
                continue
            params.append(self.parse_param(param_tokens, name))
        if return_type.endswith("&"):
            raise self.error(f"UFUNCTION {name} must not return a reference", markup_token)
        return FunctionDecl(name, return_type, params, specifiers, comment, markup_token.line, is_static, is_const,
                            is_virtual, access)

    def parse_param(self, tokens, function_name):
        # Drop UPARAM(...) and a default value (kept as the CPP_Default_ metadata when it is a plain literal).
        cleaned = []
        default = None
        index = 0
        while index < len(tokens):
            token = tokens[index]
            if token.text == "UPARAM" and index + 1 < len(tokens) and tokens[index + 1].text == "(":
                depth = 0
                index += 1
                while index < len(tokens):
                    if tokens[index].text == "(":
                        depth += 1
                    elif tokens[index].text == ")":
                        depth -= 1
                        if depth == 0:
                            break
                    index += 1
                index += 1
                continue
            if token.text == "=":
                default = self.default_text(tokens[index + 1:])
                break
            cleaned.append(token)
            index += 1
        if len(cleaned) < 2 or cleaned[-1].kind != "ident":
            raise self.error(f"UFUNCTION {function_name}: every parameter needs a name", tokens[0])
        name = cleaned[-1].text
        type_tokens = cleaned[:-1]
        declared = join_tokens(type_tokens)
        is_ref = type_tokens[-1].text in ("&", "&&")
        is_const = type_tokens[0].text == "const" or (len(type_tokens) > 1 and type_tokens[-2].text == "const"
                                                       and is_ref)
        value_tokens = list(type_tokens)
        if is_ref:
            value_tokens = value_tokens[:-1]
        if value_tokens and value_tokens[0].text == "const" and (is_ref or value_tokens[-1].text != "*"):
            value_tokens = value_tokens[1:]
        elif value_tokens and value_tokens[0].text == "const" and not is_ref:
            pass
        if value_tokens and value_tokens[-1].text == "const" and is_ref:
            value_tokens = value_tokens[:-1]
        value_type = join_tokens(value_tokens)
        is_out = is_ref and not is_const
        return ParamDecl(name, declared, value_type, is_const and is_ref, is_out, is_ref, default)

    def default_text(self, tokens):
        """The text form of a literal default argument (numbers, true/false, "text", TEXT("text")), else None."""
        if len(tokens) == 4 and tokens[0].text == "TEXT" and tokens[1].text == "(" and tokens[2].kind == "string":
            tokens = [tokens[2]]
        if len(tokens) == 1 and tokens[0].kind == "string":
            return unescape_string(self.path, tokens[0].line, tokens[0].text)
        if len(tokens) == 1 and tokens[0].text in ("true", "false"):
            return "True" if tokens[0].text == "true" else "False"
        text = "".join(t.text for t in tokens)
        if re.fullmatch(r"[-+]?[0-9]*\.?[0-9]+([eE][-+]?[0-9]+)?[fF]?", text):
            return text.rstrip("fF")
        return None

    def parse_enum(self, specifiers, comment, markup_token):
        keyword = self.next()
        if keyword.text == "namespace":
            raise self.error("namespaced UENUMs are not supported; use enum class", keyword)
        if keyword.text != "enum":
            raise self.error("UENUM must be followed by an enum", keyword)
        is_scoped = False
        if self.at("class") or self.at("struct"):
            self.next()
            is_scoped = True
        name_token = self.next()
        if name_token.kind != "ident":
            raise self.error("UENUM needs a name", name_token)
        underlying = None
        if self.at(":"):
            self.next()
            under = []
            while not self.at("{"):
                under.append(self.next())
            underlying = join_tokens(under)
        decl = EnumDecl(name_token.text, underlying, is_scoped, specifiers, comment, markup_token.line)
        self.expect("{")
        body_start = self.pos - 1
        self.pos = body_start
        body_tokens = self.skip_balanced()
        if self.at(";"):
            self.next()
        # Entries: "Name [= value] [UMETA(...)]" separated by commas.
        for entry in split_top_level(body_tokens, ","):
            if not entry:
                continue
            entry_name = entry[0]
            if entry_name.kind != "ident":
                raise self.error("bad enumerator", entry_name)
            entry_specifiers = None
            for index, token in enumerate(entry):
                if token.text == "UMETA" and index + 1 < len(entry) and entry[index + 1].text == "(":
                    saved_tokens, saved_pos = self.tokens, self.pos
                    self.tokens, self.pos = entry, index + 1
                    try:
                        entry_specifiers = self.parse_specifiers()
                    finally:
                        self.tokens, self.pos = saved_tokens, saved_pos
                    # UMETA(DisplayName="...") lists plain keys; they are the enumerator's metadata.
                    for key_lower, key, value in entry_specifiers.items:
                        entry_specifiers.set_meta(key, value if value is not None else "")
                    break
            entry_comment = None
            token_index = self.tokens.index(entry_name) if entry_name in self.tokens else -1
            if token_index >= 0:
                entry_comment = self.comment_at(token_index)
            decl.entries.append((entry_name.text, entry_specifiers, entry_comment))
        return decl


def is_api_macro(text):
    return text.endswith("_API") or text in ("DLLEXPORT", "DLLIMPORT", "NO_API")


def split_top_level(tokens, separator):
    parts = [[]]
    depth = 0
    angle = 0
    for token in tokens:
        text = token.text
        if token.kind == "punct":
            if text in "([{":
                depth += 1
            elif text in ")]}":
                depth -= 1
            elif text == "<":
                angle += 1
            elif text == ">" and angle > 0:
                angle -= 1
            elif text == separator and depth == 0 and angle == 0:
                parts.append([])
                continue
        parts[-1].append(token)
    if parts == [[]]:
        return []
    return parts


def join_tokens(tokens):
    out = ""
    previous = None
    for token in tokens:
        text = token.text
        if previous is not None:
            word_like = token.kind in ("ident", "number")
            previous_word_like = previous.kind in ("ident", "number")
            if (word_like and previous_word_like) or (word_like and previous.text in (",", "*", "&", "&&")) or \
                    (previous.text == "," and token.kind != "punct"):
                out += " "
            elif previous.text == "," and token.text != ">":
                out += " "
        out += text
        previous = token
    return out


# ---------------------------------------------------------------------------------------------------------------
# Code generation
# ---------------------------------------------------------------------------------------------------------------

PROPERTY_FLAGS = {
    "config": ["CPF_Config"],
    "globalconfig": ["CPF_GlobalConfig", "CPF_Config"],
    "transient": ["CPF_Transient"],
    "duplicatetransient": ["CPF_DuplicateTransient"],
    "editanywhere": ["CPF_Edit"],
    "editdefaultsonly": ["CPF_Edit", "CPF_DisableEditOnInstance"],
    "editinstanceonly": ["CPF_Edit", "CPF_DisableEditOnTemplate"],
    "visibleanywhere": ["CPF_Edit", "CPF_EditConst"],
    "visibledefaultsonly": ["CPF_Edit", "CPF_EditConst", "CPF_DisableEditOnInstance"],
    "visibleinstanceonly": ["CPF_Edit", "CPF_EditConst", "CPF_DisableEditOnTemplate"],
    "blueprintreadwrite": ["CPF_BlueprintVisible"],
    "blueprintreadonly": ["CPF_BlueprintVisible", "CPF_BlueprintReadOnly"],
    "savegame": ["CPF_SaveGame"],
    "noclear": ["CPF_NoClear"],
    "advanceddisplay": ["CPF_AdvancedDisplay"],
    "instanced": ["CPF_PersistentInstance", "CPF_ExportObject", "CPF_InstancedReference"],
    "assetregistrysearchable": ["CPF_AssetRegistrySearchable"],
    "simpledisplay": ["CPF_SimpleDisplay"],
    "nontransactional": ["CPF_NonTransactional"],
    "export": ["CPF_ExportObject"],
}

# Property specifiers the engine turns into metadata.
PROPERTY_META_SPECIFIERS = {"category": "Category", "displayname": "DisplayName", "tooltip": "ToolTip"}

FUNCTION_FLAGS = {
    "blueprintcallable": ["FUNC_BlueprintCallable"],
    "blueprintpure": ["FUNC_BlueprintCallable", "FUNC_BlueprintPure"],
    "blueprintimplementableevent": ["FUNC_BlueprintEvent", "FUNC_Event"],
    "blueprintnativeevent": ["FUNC_BlueprintEvent", "FUNC_Event"],
    "exec": ["FUNC_Exec"],
    "blueprintauthorityonly": ["FUNC_BlueprintAuthorityOnly"],
    "blueprintcosmetic": ["FUNC_BlueprintCosmetic"],
}

CLASS_FLAGS = {
    "transient": ["CLASS_Transient"],
    "abstract": ["CLASS_Abstract"],
    "defaultconfig": ["CLASS_DefaultConfig"],
    "globaluserconfig": ["CLASS_GlobalUserConfig"],
    "projectuserconfig": ["CLASS_ProjectUserConfig"],
    "perobjectconfig": ["CLASS_PerObjectConfig"],
    "configdonotcheckdefaults": ["CLASS_ConfigDoNotCheckDefaults"],
    "minimalapi": ["CLASS_MinimalAPI"],
    "deprecated": ["CLASS_Deprecated"],
    "hidedropdown": ["CLASS_HideDropDown"],
    "editinlinenew": ["CLASS_EditInlineNew"],
    "collapsecategories": ["CLASS_CollapseCategories"],
    "const": ["CLASS_Const"],
}


def cpp_string(value):
    """A TEXT("...") literal for a Python string (non-ASCII as universal character names)."""
    out = []
    for ch in value:
        code = ord(ch)
        if ch == "\\":
            out.append("\\\\")
        elif ch == '"':
            out.append('\\"')
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\t":
            out.append("\\t")
        elif ch == "?":
            out.append("\\?")  # never a trigraph
        elif code < 0x20 or code == 0x7F:
            out.append(f"\\{code:03o}")  # three octal digits cannot swallow what follows
        elif code < 0x80:
            out.append(ch)
        elif code < 0x10000:
            if 0xD800 <= code <= 0xDFFF:
                raise ValueError("lone surrogate in reflected text")
            out.append(f"\\u{code:04X}")
        else:
            out.append(f"\\U{code:08X}")
    return 'TEXT("' + "".join(out) + '")'


def sanitize_identifier(text):
    return re.sub(r"[^A-Za-z0-9_]", "_", text)


def flags_expression(flags, none_value):
    unique = []
    for flag in flags:
        if flag not in unique:
            unique.append(flag)
    return " | ".join(unique) if unique else none_value


def strip_prefix(name):
    if len(name) > 1 and name[0] in "UAFI" and name[1].isupper():
        return name[1:]
    return name


class ModuleGenerator:
    def __init__(self, module, headers, known_enums):
        self.module = module
        self.headers = headers
        self.known_enums = known_enums
        self.package = f"/Script/{module}"
        self.key_name = f"Z_CompiledInModuleKey_{sanitize_identifier(module)}"

    # -- generated.h -----------------------------------------------------------------------------------------

    def file_id(self, header):
        return "FID_" + sanitize_identifier(f"{header.module}_{header.module_relative_path}")

    def generated_header(self, header):
        guard = f"{sanitize_identifier(header.module).upper()}_{sanitize_identifier(header.base)}_generated_h"
        file_id = self.file_id(header)
        lines = [
            f"// Reflection code for {os.path.basename(header.path)}, written by HeaderTool. Do not edit.",
            "",
            '#include "UObject/ObjectMacros.h"',
            "",
            f"#ifdef {guard}",
            f'#error "{header.base}.generated.h already included: {os.path.basename(header.path)} needs #pragma once"',
            "#endif",
            f"#define {guard}",
            "",
            "#undef CURRENT_FILE_ID",
            f"#define CURRENT_FILE_ID {file_id}",
            "",
        ]
        for decl in header.classes:
            statics = f"Z_Construct_UClass_{decl.name}_Statics"
            super_name = decl.base or "UObject"
            macro = "UE_HOST_GENERATED_CLASS_BODY"
            if decl.body_macro == "GENERATED_UCLASS_BODY":
                macro = "UE_HOST_GENERATED_UCLASS_BODY_LEGACY"
            config = decl.specifiers.get("config")
            config_literal = cpp_string(config) if config else "Super::StaticConfigName()"
            lines.append(f"#define {file_id}_{decl.body_line}_GENERATED_BODY \\")
            lines.append(f"\t{macro}({decl.name}, {super_name}, {statics}, "
                         f"{cpp_string(self.package)}, {config_literal})")
            lines.append("")
        for decl in header.structs:
            statics = f"Z_Construct_UScriptStruct_{decl.name}_Statics"
            macro = "UE_HOST_GENERATED_STRUCT_BODY" if not decl.base else "UE_HOST_GENERATED_DERIVED_STRUCT_BODY"
            arguments = f"{decl.name}, {statics}" if not decl.base else f"{decl.name}, {decl.base}, {statics}"
            lines.append(f"#define {file_id}_{decl.body_line}_GENERATED_BODY \\")
            lines.append(f"\t{macro}({arguments})")
            lines.append("")
            lines.append(f"struct {decl.name};")
            lines.append(f"template<> UScriptStruct* StaticStruct<struct {decl.name}>();")
            lines.append("")
        for decl in header.enums:
            if decl.underlying:
                keyword = "enum class" if decl.is_scoped else "enum"
                lines.append(f"{keyword} {decl.name} : {decl.underlying};")
                lines.append(f"template<> UEnum* StaticEnum<{decl.name}>();")
            entries = " ".join(
                f"op({decl.name}::{entry[0]})" if decl.is_scoped else f"op({entry[0]})" for entry in decl.entries)
            lines.append(f"#define FOREACH_ENUM_{decl.name.upper()}(op) {entries}")
            lines.append("")
        return "\n".join(lines) + "\n"

    # -- gen.cpp ---------------------------------------------------------------------------------------------

    def metadata_table(self, out, owner, name, pairs):
        if not pairs:
            return "nullptr, 0"
        out.append(f"\tstatic constexpr UECodeGen_Private::FMetaDataPairParam {name}[] =")
        out.append("\t{")
        for key, value in pairs:
            out.append(f"\t\t{{ {cpp_string(key)}, {cpp_string(value)} }},")
        out.append("\t};")
        return f"{owner}::{name}, static_cast<int32>(UE_ARRAY_COUNT({owner}::{name}))"

    def field_metadata(self, header, specifiers, comment, extra=()):
        pairs = []
        for key_lower, key, value in specifiers.items:
            if key_lower in PROPERTY_META_SPECIFIERS and value is not None:
                pairs.append((PROPERTY_META_SPECIFIERS[key_lower], value))
        pairs.extend(extra)
        for key, value in specifiers.meta:
            pairs = [p for p in pairs if p[0].lower() != key.lower()]
            pairs.append((key, value))
        if comment:
            tooltip = tooltip_from_comment(comment)
            pairs.append(("Comment", comment))
            if tooltip and not any(k.lower() == "tooltip" for k, _ in pairs):
                pairs.append(("ToolTip", tooltip))
        pairs.append(("ModuleRelativePath", header.module_relative_path))
        return sorted(pairs, key=lambda p: p[0].lower())

    def property_factory(self, member_expression, cpp_type):
        enum_name = self.enum_of(cpp_type)
        if enum_name:
            return f"UECodeGen_Private::NewMemberProperty<{member_expression}>(&StaticEnum<{enum_name}>)"
        return f"UECodeGen_Private::NewMemberProperty<{member_expression}>()"

    def enum_of(self, cpp_type):
        match = re.fullmatch(r"TEnumAsByte<\s*([A-Za-z_][A-Za-z0-9_:]*)\s*>", cpp_type)
        name = match.group(1) if match else cpp_type
        if name.endswith("::Type"):
            name = name[:-6]
        return name if name in self.known_enums and (not match) else None

    def emit_properties(self, out, header, statics, owner_type, properties, prefix):
        entries = []
        for index, prop in enumerate(properties):
            flags = []
            for key_lower, key, value in prop.specifiers.items:
                flags.extend(PROPERTY_FLAGS.get(key_lower, []))
            metadata = self.field_metadata(header, prop.specifiers, prop.comment)
            meta_ref = self.metadata_table(out, statics, f"{prefix}{index}_MetaData", metadata)
            factory = self.property_factory(f"&{owner_type}::{prop.name}", prop.cpp_type)
            out.append(f"\tstatic FProperty* {prefix}{index}_New() {{ return {factory}; }}")
            entries.append(f"\t\t{{ {cpp_string(prop.name)}, {flags_expression(flags, 'CPF_None')}, "
                           f"&{statics}::{prefix}{index}_New, {meta_ref} }},")
        return entries

    def emit_class(self, out, after, header, decl):
        statics = f"Z_Construct_UClass_{decl.name}_Statics"
        out.append(f"struct {statics}")
        out.append("{")
        prop_entries = self.emit_properties(out, header, statics, decl.name, decl.properties, "Prop")
        function_entries = []
        for index, func in enumerate(decl.functions):
            function_entries.append(self.emit_function(out, header, statics, decl, func, index))
        class_meta = []
        if decl.comment:
            tooltip = tooltip_from_comment(decl.comment)
            class_meta.append(("Comment", decl.comment))
            if tooltip:
                class_meta.append(("ToolTip", tooltip))
        class_meta.append(("IncludePath", header.include_path))
        class_meta.append(("ModuleRelativePath", header.module_relative_path))
        if decl.specifiers.has("BlueprintType"):
            class_meta.append(("BlueprintType", "true"))
        if decl.specifiers.has("Blueprintable"):
            class_meta.append(("IsBlueprintBase", "true"))
        if decl.specifiers.has("NotBlueprintable"):
            class_meta.append(("IsBlueprintBase", "false"))
        for key, value in decl.specifiers.meta:
            class_meta = [p for p in class_meta if p[0].lower() != key.lower()]
            class_meta.append((key, value))
        class_meta.sort(key=lambda p: p[0].lower())
        class_meta_ref = self.metadata_table(out, statics, "Class_MetaData", class_meta)
        if prop_entries:
            out.append("\tstatic const UECodeGen_Private::FPropertyParams PropertyParams[];")
        if function_entries:
            out.append("\tstatic const UECodeGen_Private::FFunctionParams FunctionParams[];")
        out.append("\tstatic const UECodeGen_Private::FClassParams ClassParams;")
        out.append("\tstatic std::atomic<UClass*> Singleton;")
        out.append("};")
        out.append("")
        if prop_entries:
            out.append(f"const UECodeGen_Private::FPropertyParams {statics}::PropertyParams[] =")
            out.append("{")
            out.extend(prop_entries)
            out.append("};")
        if function_entries:
            out.append(f"const UECodeGen_Private::FFunctionParams {statics}::FunctionParams[] =")
            out.append("{")
            out.extend(function_entries)
            out.append("};")
        flags = ["CLASS_Native"]
        config = decl.specifiers.get("config")
        if config:
            flags.append("CLASS_Config")
        for key_lower, key, value in decl.specifiers.items:
            flags.extend(CLASS_FLAGS.get(key_lower, []))
        props_ref = (f"{statics}::PropertyParams, static_cast<int32>(UE_ARRAY_COUNT({statics}::PropertyParams))"
                     if prop_entries else "nullptr, 0")
        funcs_ref = (f"{statics}::FunctionParams, static_cast<int32>(UE_ARRAY_COUNT({statics}::FunctionParams))"
                     if function_entries else "nullptr, 0")
        out.append(f"const UECodeGen_Private::FClassParams {statics}::ClassParams =")
        out.append("{")
        out.append(f"\t&{self.key_name},")
        out.append(f"\t{cpp_string(strip_prefix(decl.name))},")
        out.append(f"\t{cpp_string(decl.name)},")
        out.append(f"\t{cpp_string(self.package)},")
        out.append(f"\t{cpp_string(config) if config else 'nullptr'},")
        out.append(f"\t{flags_expression(flags, 'CLASS_None')},")
        out.append(f"\t&{decl.base or 'UObject'}::StaticClass,")
        out.append(f"\t&UECodeGen_Private::ConstructObject<{decl.name}>,")
        out.append(f"\tsizeof({decl.name}),")
        out.append(f"\t{props_ref},")
        out.append(f"\t{funcs_ref},")
        out.append(f"\t{class_meta_ref},")
        out.append("};")
        out.append(f"std::atomic<UClass*> {statics}::Singleton{{nullptr}};")
        out.append(f"UClass* {decl.name}::StaticClass()")
        out.append("{")
        out.append(f"\treturn UECodeGen_Private::GetOrConstructClass({statics}::Singleton, {statics}::ClassParams);")
        out.append("}")
        out.append("")
        after.append(f"&{decl.name}::StaticClass")

    def emit_function(self, out, header, statics, decl, func, index):
        prefix = f"Func{index}"
        parms = f"{prefix}_Parms"
        out.append(f"\tstruct {parms}")
        out.append("\t{")
        for param in func.params:
            out.append(f"\t\t{param.value_type} {param.name}{{}};")
        has_return = func.return_type != "void"
        if has_return:
            out.append(f"\t\t{func.return_type} ReturnValue{{}};")
        if not func.params and not has_return:
            out.append("\t\tuint8 Unused = 0;")
        out.append("\t};")
        arguments = ", ".join(f"P.{param.name}" for param in func.params)
        out.append(f"\tstatic void {prefix}_Thunk(UObject* Context, void* Parms)")
        out.append("\t{")
        out.append(f"\t\t[[maybe_unused]] {parms}& P = *static_cast<{parms}*>(Parms);")
        if func.is_static:
            call = f"{decl.name}::{func.name}({arguments})"
            out.append("\t\t(void)Context;")
        else:
            qualifier = "const " if func.is_const else ""
            call = f"static_cast<{qualifier}{decl.name}*>(Context)->{func.name}({arguments})"
        out.append(f"\t\t{'P.ReturnValue = ' if has_return else ''}{call};")
        out.append("\t}")
        out.append(f"\tstatic void* {prefix}_NewParms() {{ return new {parms}(); }}")
        out.append(f"\tstatic void {prefix}_DeleteParms(void* Parms) {{ delete static_cast<{parms}*>(Parms); }}")
        param_entries = []
        for param_index, param in enumerate(func.params):
            flags = ["CPF_Parm"]
            if param.is_out:
                flags.append("CPF_OutParm")
            if param.is_ref:
                flags.append("CPF_ReferenceParm")
            if param.is_const_ref:
                flags.append("CPF_ConstParm")
            meta = [("NativeConst", "")] if param.is_const_ref else []
            meta_ref = self.metadata_table(out, statics, f"{prefix}_Param{param_index}_MetaData", meta)
            factory = self.property_factory(f"&{statics}::{parms}::{param.name}", param.value_type)
            out.append(f"\tstatic FProperty* {prefix}_Param{param_index}_New() {{ return {factory}; }}")
            param_entries.append(f"\t\t{{ {cpp_string(param.name)}, {flags_expression(flags, 'CPF_None')}, "
                                 f"&{statics}::{prefix}_Param{param_index}_New, {meta_ref} }},")
        if has_return:
            factory = self.property_factory(f"&{statics}::{parms}::ReturnValue", func.return_type)
            out.append(f"\tstatic FProperty* {prefix}_Return_New() {{ return {factory}; }}")
            param_entries.append(f"\t\t{{ TEXT(\"ReturnValue\"), CPF_Parm | CPF_OutParm | CPF_ReturnParm, "
                                 f"&{statics}::{prefix}_Return_New, nullptr, 0 }},")
        params_ref = "nullptr, 0"
        if param_entries:
            out.append(f"\tstatic constexpr UECodeGen_Private::FPropertyParams {prefix}_Params[] =")
            out.append("\t{")
            out.extend("\t" + entry for entry in param_entries)
            out.append("\t};")
            params_ref = f"{statics}::{prefix}_Params, static_cast<int32>(UE_ARRAY_COUNT({statics}::{prefix}_Params))"
        flags = ["FUNC_Native"]
        flags.append({"public": "FUNC_Public", "protected": "FUNC_Protected", "private": "FUNC_Private"}[func.access])
        if func.is_static:
            flags.append("FUNC_Static")
        if not func.is_virtual:
            flags.append("FUNC_Final")
        if func.is_const:
            flags.append("FUNC_Const")
        if any(p.is_out for p in func.params):
            flags.append("FUNC_HasOutParms")
        for key_lower, key, value in func.specifiers.items:
            flags.extend(FUNCTION_FLAGS.get(key_lower, []))
        defaults = [(f"CPP_Default_{p.name}", p.default) for p in func.params if p.default is not None]
        metadata = self.field_metadata(header, func.specifiers, func.comment, defaults)
        meta_ref = self.metadata_table(out, statics, f"{prefix}_MetaData", metadata)
        return (f"\t{{ {cpp_string(func.name)}, {flags_expression(flags, 'FUNC_None')}, &{statics}::{prefix}_Thunk, "
                f"&{statics}::{prefix}_NewParms, &{statics}::{prefix}_DeleteParms, sizeof({statics}::{parms}), "
                f"{params_ref}, {meta_ref} }},")

    def emit_struct(self, out, after, header, decl):
        statics = f"Z_Construct_UScriptStruct_{decl.name}_Statics"
        out.append(f"struct {statics}")
        out.append("{")
        prop_entries = self.emit_properties(out, header, statics, decl.name, decl.properties, "Prop")
        struct_meta = []
        if decl.comment:
            tooltip = tooltip_from_comment(decl.comment)
            struct_meta.append(("Comment", decl.comment))
            if tooltip:
                struct_meta.append(("ToolTip", tooltip))
        struct_meta.append(("ModuleRelativePath", header.module_relative_path))
        if decl.specifiers.has("BlueprintType"):
            struct_meta.append(("BlueprintType", "true"))
        for key, value in decl.specifiers.meta:
            struct_meta = [p for p in struct_meta if p[0].lower() != key.lower()]
            struct_meta.append((key, value))
        struct_meta.sort(key=lambda p: p[0].lower())
        meta_ref = self.metadata_table(out, statics, "Struct_MetaData", struct_meta)
        if prop_entries:
            out.append("\tstatic const UECodeGen_Private::FPropertyParams PropertyParams[];")
        out.append("\tstatic const UECodeGen_Private::FStructParams StructParams;")
        out.append("\tstatic std::atomic<UScriptStruct*> Singleton;")
        out.append("};")
        if prop_entries:
            out.append(f"const UECodeGen_Private::FPropertyParams {statics}::PropertyParams[] =")
            out.append("{")
            out.extend(prop_entries)
            out.append("};")
        props_ref = (f"{statics}::PropertyParams, static_cast<int32>(UE_ARRAY_COUNT({statics}::PropertyParams))"
                     if prop_entries else "nullptr, 0")
        super_fn = f"&StaticStruct<{decl.base}>" if decl.base else "nullptr"
        out.append(f"const UECodeGen_Private::FStructParams {statics}::StructParams =")
        out.append("{")
        out.append(f"\t&{self.key_name},")
        out.append(f"\t{cpp_string(strip_prefix(decl.name))},")
        out.append(f"\t{cpp_string(decl.name)},")
        out.append(f"\t{cpp_string(self.package)},")
        out.append(f"\t{super_fn},")
        out.append(f"\t&UECodeGen_Private::GetCppStructOps<{decl.name}>,")
        out.append(f"\t{props_ref},")
        out.append(f"\t{meta_ref},")
        out.append("};")
        out.append(f"std::atomic<UScriptStruct*> {statics}::Singleton{{nullptr}};")
        out.append(f"UScriptStruct* {decl.name}::StaticStruct()")
        out.append("{")
        out.append(f"\treturn UECodeGen_Private::GetOrConstructStruct({statics}::Singleton, {statics}::StructParams);")
        out.append("}")
        out.append(f"template<> UScriptStruct* StaticStruct<{decl.name}>()")
        out.append("{")
        out.append(f"\treturn {decl.name}::StaticStruct();")
        out.append("}")
        out.append("")
        after.append(f"&{decl.name}::StaticStruct")

    def emit_enum(self, out, after, header, decl):
        statics = f"Z_Construct_UEnum_{decl.name}_Statics"
        out.append(f"struct {statics}")
        out.append("{")
        out.append("\tstatic constexpr UECodeGen_Private::FEnumeratorParam Enumerators[] =")
        out.append("\t{")
        for entry_name, _, _ in decl.entries:
            qualified = f"{decl.name}::{entry_name}" if decl.is_scoped else entry_name
            out.append(f"\t\t{{ {cpp_string(qualified)}, static_cast<int64>({decl.name}::{entry_name}) }},")
        out.append("\t};")
        meta = []
        if decl.comment:
            tooltip = tooltip_from_comment(decl.comment)
            meta.append(("Comment", decl.comment))
            if tooltip:
                meta.append(("ToolTip", tooltip))
        meta.append(("ModuleRelativePath", header.module_relative_path))
        if decl.specifiers.has("BlueprintType"):
            meta.append(("BlueprintType", "true"))
        for key, value in decl.specifiers.meta:
            meta = [p for p in meta if p[0].lower() != key.lower()]
            meta.append((key, value))
        for entry_name, entry_specifiers, entry_comment in decl.entries:
            if entry_specifiers is not None:
                for key, value in entry_specifiers.meta:
                    meta.append((f"{entry_name}.{key}", value))
            if entry_comment:
                tooltip = tooltip_from_comment(entry_comment)
                if tooltip and not (entry_specifiers and entry_specifiers.meta_value("ToolTip") is not None):
                    meta.append((f"{entry_name}.ToolTip", tooltip))
        meta.sort(key=lambda p: p[0].lower())
        meta_ref = self.metadata_table(out, statics, "Enum_MetaData", meta)
        out.append("\tstatic const UECodeGen_Private::FEnumParams EnumParams;")
        out.append("\tstatic std::atomic<UEnum*> Singleton;")
        out.append("};")
        cpp_form = "UEnum::ECppForm::EnumClass" if decl.is_scoped else "UEnum::ECppForm::Regular"
        out.append(f"const UECodeGen_Private::FEnumParams {statics}::EnumParams =")
        out.append("{")
        out.append(f"\t&{self.key_name},")
        out.append(f"\t{cpp_string(decl.name)},")
        out.append(f"\t{cpp_string(decl.name)},")
        out.append(f"\t{cpp_string(self.package)},")
        out.append(f"\t{cpp_form},")
        out.append(f"\t{statics}::Enumerators, static_cast<int32>(UE_ARRAY_COUNT({statics}::Enumerators)),")
        out.append(f"\t{meta_ref},")
        out.append("};")
        out.append(f"std::atomic<UEnum*> {statics}::Singleton{{nullptr}};")
        out.append(f"template<> UEnum* StaticEnum<{decl.name}>()")
        out.append("{")
        out.append(f"\treturn UECodeGen_Private::GetOrConstructEnum({statics}::Singleton, {statics}::EnumParams);")
        out.append("}")
        out.append("")
        after.append(f"&StaticEnum<{decl.name}>")

    def gen_cpp(self):
        if not any(header.has_types() for header in self.headers):
            return f"// Module {self.module} declares no reflected types (written by HeaderTool).\n"
        out = [
            f"// Reflection registration of module {self.module}, written by HeaderTool. Do not edit.",
            "",
            '#include "UObject/GeneratedCppIncludes.h"',
        ]
        for header in self.headers:
            if header.has_types():
                out.append(f'#include "{header.path}"')
        out.append("")
        out.append(f"static UECodeGen_Private::FCompiledInModuleKey {self.key_name};")
        out.append("")
        classes, structs, enums = [], [], []
        for header in self.headers:
            for decl in header.enums:
                self.emit_enum(out, enums, header, decl)
            for decl in header.structs:
                self.emit_struct(out, structs, header, decl)
            for decl in header.classes:
                self.emit_class(out, classes, header, decl)
        out.append("namespace")
        out.append("{")
        tables = []
        for table_name, kind, entries in (("Classes", "FClassRegisterFn", classes),
                                          ("Structs", "FStructRegisterFn", structs),
                                          ("Enums", "FEnumRegisterFn", enums)):
            if entries:
                out.append(f"\tconst UECodeGen_Private::{kind} Z_CompiledIn{table_name}[] =")
                out.append("\t{")
                out.extend(f"\t\t{entry}," for entry in entries)
                out.append("\t};")
                tables.append(f"Z_CompiledIn{table_name}, static_cast<int32>(UE_ARRAY_COUNT(Z_CompiledIn{table_name}))")
            else:
                tables.append("nullptr, 0")
        out.append(f"\tUECodeGen_Private::FCompiledInModule Z_CompiledInModule(&{self.key_name}, "
                   f"{cpp_string(self.module)},")
        out.append(f"\t\t{tables[0]},")
        out.append(f"\t\t{tables[1]},")
        out.append(f"\t\t{tables[2]});")
        out.append("}")
        return "\n".join(out) + "\n"


# ---------------------------------------------------------------------------------------------------------------
# Driver
# ---------------------------------------------------------------------------------------------------------------


def write_if_changed(path, content):
    try:
        with open(path, "r", encoding="utf-8", newline="") as existing:
            if existing.read() == content:
                return False
    except OSError:
        pass
    temp_path = path + ".tmp"
    with open(temp_path, "w", encoding="utf-8", newline="") as handle:
        handle.write(content)
    os.replace(temp_path, path)
    return True


def quick_has_markup(text):
    return re.search(r"^[ \t]*(UCLASS|USTRUCT|UENUM|UINTERFACE)\s*\(", text, re.MULTILINE) is not None


def parse_header(module, path):
    with open(path, "r", encoding="utf-8-sig") as handle:
        source = handle.read()
    header = HeaderInfo(module, path)
    if not quick_has_markup(source):
        return header
    parser = Parser(path, tokenize(path, source))
    parser.parse(header)
    if header.has_types():
        include = f'"{header.base}.generated.h"'
        if include not in source:
            first = (header.classes + header.structs + header.enums)[0]
            raise HeaderError(path, first.line, f"reflected types need #include {include} as the last include")
    return header


def read_manifest(path):
    modules = {}
    order = []
    with open(path, "r", encoding="utf-8") as handle:
        for raw in handle:
            raw = raw.rstrip("\n")
            if not raw.strip():
                continue
            module, _, header = raw.partition("\t")
            if module not in modules:
                modules[module] = []
                order.append(module)
            if header:
                modules[module].append(header)
    return order, modules


def main(argv):
    arguments = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    arguments.add_argument("--output-dir", required=True)
    arguments.add_argument("--manifest", required=True)
    arguments.add_argument("--stamp")
    arguments.add_argument("--touch-module-files", action="store_true",
                           help="bump the gen.cpp times even when unchanged, so the build sees the step as done")
    options = arguments.parse_args(argv)

    order, modules = read_manifest(options.manifest)
    os.makedirs(options.output_dir, exist_ok=True)
    try:
        parsed = {}
        seen_bases = {}
        for module in order:
            headers = []
            for path in sorted(set(modules[module])):
                header = parse_header(module, path)
                if header.has_types():
                    other = seen_bases.get(header.base.lower())
                    if other is not None:
                        raise HeaderError(path, 1, f"another reflected header has the same name: {other}")
                    seen_bases[header.base.lower()] = path
                headers.append(header)
            parsed[module] = headers
        known_enums = {decl.name for headers in parsed.values() for header in headers for decl in header.enums}
        for module in order:
            generator = ModuleGenerator(module, parsed[module], known_enums)
            for header in parsed[module]:
                if header.has_types():
                    write_if_changed(os.path.join(options.output_dir, f"{header.base}.generated.h"),
                                     generator.generated_header(header))
            module_file = os.path.join(options.output_dir, f"{module}.gen.cpp")
            if not write_if_changed(module_file, generator.gen_cpp()) and options.touch_module_files:
                os.utime(module_file, None)
    except HeaderError as error:
        print(str(error), file=sys.stderr)
        return 1
    if options.stamp:
        with open(options.stamp, "w", encoding="utf-8") as handle:
            handle.write("")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
