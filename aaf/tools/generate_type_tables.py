#!/usr/bin/env python3
"""Writes aaf/AAFTypeTables.cpp from the SMPTE RegXML metadictionaries.

Usage: generate_type_tables.py REGISTERS_DIR OUTPUT_CPP

The registers directory holds the type (reg-2003), property (reg-335) and
class (reg-395) dictionaries. Every identifier is kept as its UL, byte for
byte as the register writes it; the toolkit turns ULs into the AUIDs that
AAF files store. The output is committed, so that a build never needs the
registers themselves.
"""
import os
import sys
import xml.etree.ElementTree as ET

NS = '{http://www.smpte-ra.org/schemas/2001-1b/2013/metadict}'

TYPE_FILES = ['www-smpte-ra-org-reg-2003-2012.xml']
PROPERTY_FILES = ['www-smpte-ra-org-reg-335-2012.xml', 'www-smpte-ra-org-reg-335-2012-13-1-aaf.xml']
CLASS_FILES = ['www-smpte-ra-org-reg-395-2014-13-1-aaf.xml', 'www-smpte-ra-org-reg-395-2014.xml']

KINDS = {
    'TypeDefinitionInteger': 'integer',
    'TypeDefinitionCharacter': 'character',
    'TypeDefinitionString': 'string',
    'TypeDefinitionEnumeration': 'enumeration',
    'TypeDefinitionExtendibleEnumeration': 'extendibleEnumeration',
    'TypeDefinitionRecord': 'record',
    'TypeDefinitionFixedArray': 'fixedArray',
    'TypeDefinitionVariableArray': 'variableArray',
    'TypeDefinitionSet': 'set',
    'TypeDefinitionStrongObjectReference': 'strongReference',
    'TypeDefinitionWeakObjectReference': 'weakReference',
    'TypeDefinitionRename': 'rename',
    'TypeDefinitionIndirect': 'indirect',
    'TypeDefinitionOpaque': 'opaque',
    'TypeDefinitionStream': 'stream',
}

NONE = 0xFFFF

# A character type's code unit, named in its register description ('A single
# "US-ASCII" code unit'): the character set and the bytes of one unit.
CHARACTER_SETS = {
    'UTF-16': ('utf16', 2),
    'US-ASCII': ('ascii', 1),
    'UTF-8': ('utf8', 1),
}


def ul_bytes(urn):
    urn = urn.strip()
    prefix = 'urn:smpte:ul:'
    if not urn.startswith(prefix):
        raise ValueError('not a UL: ' + urn)
    digits = urn[len(prefix):].replace('.', '')
    if len(digits) != 32:
        raise ValueError('bad UL: ' + urn)
    return bytes.fromhex(digits)


def text(elem, tag):
    child = elem.find(NS + tag)
    return child.text.strip() if child is not None and child.text else None


def definitions(directory, files):
    for name in files:
        root = ET.parse(os.path.join(directory, name)).getroot()
        meta = root.find(NS + 'MetaDefinitions')
        for elem in meta:
            yield name, elem.tag[len(NS):], elem


def character_set(elem):
    description = text(elem, 'Description') or ''
    for name, coding in CHARACTER_SETS.items():
        if '"%s"' % name in description:
            return coding
    raise ValueError('character type of no known code unit: %s (%s)' % (text(elem, 'Symbol'), description))


def c_string(s):
    return '"' + s.replace('\\', '\\\\').replace('"', '\\"') + '"'


def c_ul(b):
    return '{' + ','.join('0x%02x' % x for x in b) + '}'


def main():
    directory, output = sys.argv[1], sys.argv[2]

    classes = []  # (ul, symbol, parent ul or None, concrete)
    seen_classes = set()
    for _, tag, elem in definitions(directory, CLASS_FILES):
        if tag != 'ClassDefinition':
            continue
        ul = ul_bytes(text(elem, 'Identification'))
        if ul in seen_classes:
            continue
        seen_classes.add(ul)
        parent = text(elem, 'ParentClass')
        classes.append((ul, text(elem, 'Symbol'), ul_bytes(parent) if parent else None,
                        text(elem, 'IsConcrete') == 'true'))
    class_index = {c[0]: i for i, c in enumerate(classes)}

    types = []
    for _, tag, elem in definitions(directory, TYPE_FILES):
        if tag not in KINDS:
            continue
        types.append((tag, elem))
    type_index = {ul_bytes(text(e, 'Identification')): i for i, (_, e) in enumerate(types)}

    enum_values = []  # (name, value)
    members = []  # (name, type index)
    type_rows = []
    for tag, elem in types:
        ul = ul_bytes(text(elem, 'Identification'))
        kind = KINDS[tag]
        size, signed, element, target, count, first, parts = 0, False, NONE, NONE, 0, 0, 0
        charset = 'none'
        if kind == 'integer':
            size = int(text(elem, 'Size'))
            signed = text(elem, 'IsSigned') == 'true'
        elif kind == 'character':
            charset, size = character_set(elem)
        elif kind in ('string', 'fixedArray', 'variableArray', 'set', 'enumeration'):
            et = text(elem, 'ElementType')
            element = type_index.get(ul_bytes(et), NONE) if et else NONE
            if kind == 'fixedArray':
                count = int(text(elem, 'ElementCount'))
            if kind == 'enumeration':
                first = len(enum_values)
                children = list(elem.find(NS + 'Elements'))
                for name_elem, value_elem in zip(children[0::2], children[1::2]):
                    enum_values.append((name_elem.text.strip(), int(value_elem.text.strip())))
                parts = len(enum_values) - first
        elif kind == 'rename':
            element = type_index.get(ul_bytes(text(elem, 'RenamedType')), NONE)
        elif kind in ('strongReference', 'weakReference'):
            target = class_index.get(ul_bytes(text(elem, 'ReferencedType')), NONE)
        elif kind == 'record':
            first = len(members)
            children = list(elem.find(NS + 'Members'))
            for name_elem, type_elem in zip(children[0::2], children[1::2]):
                members.append((name_elem.text.strip(), type_index.get(ul_bytes(type_elem.text), NONE)))
            parts = len(members) - first
        type_rows.append((ul, text(elem, 'Symbol'), kind, size, signed, element, target, count, first, parts,
                          charset))

    properties = []
    seen_properties = set()
    for _, tag, elem in definitions(directory, PROPERTY_FILES):
        if tag != 'PropertyDefinition':
            continue
        ul = ul_bytes(text(elem, 'Identification'))
        owner = ul_bytes(text(elem, 'MemberOf'))
        if (ul, owner) in seen_properties:
            continue
        seen_properties.add((ul, owner))
        properties.append((int(text(elem, 'LocalIdentification')), text(elem, 'Symbol'), ul,
                           class_index.get(owner, NONE), type_index.get(ul_bytes(text(elem, 'Type')), NONE)))
    # Looked up by pid with a binary search; ties keep the register's order.
    properties.sort(key=lambda p: p[0])

    out = []
    w = out.append
    w('// Generated by aaf/tools/generate_type_tables.py from the SMPTE RegXML')
    w('// metadictionaries (regxmllib, BSD-2-Clause). Do not edit by hand.')
    w('')
    w('#include "aaf/AAFTypeTables.hpp"')
    w('')
    w('namespace tovrin::aaf::AAFTypeTables {')
    w('')
    w('namespace {')
    w('')
    w('constexpr AAFClassRow kClasses[] = {')
    for ul, name, parent, concrete in classes:
        w('    {%s, %s, %d, %s},' % (c_ul(ul), c_string(name), class_index.get(parent, NONE) if parent else NONE,
                                     'true' if concrete else 'false'))
    w('};')
    w('')
    w('constexpr AAFTypeRow kTypes[] = {')
    for ul, name, kind, size, signed, element, target, count, first, parts, charset in type_rows:
        w('    {%s, %s, AAFTypeKind::%s, %d, %s, %d, %d, %d, %d, %d, AAFCharacterSet::%s},' % (
            c_ul(ul), c_string(name), kind, size, 'true' if signed else 'false', element, target, count, first,
            parts, charset))
    w('};')
    w('')
    w('constexpr AAFEnumValueRow kEnumValues[] = {')
    for name, value in enum_values:
        w('    {%s, %d},' % (c_string(name), value))
    w('};')
    w('')
    w('constexpr AAFRecordMemberRow kMembers[] = {')
    for name, type_ in members:
        w('    {%s, %d},' % (c_string(name), type_))
    w('};')
    w('')
    w('constexpr AAFPropertyRow kProperties[] = {')
    for pid, name, ul, owner, type_ in properties:
        w('    {0x%04x, %s, %s, %d, %d},' % (pid, c_string(name), c_ul(ul), owner, type_))
    w('};')
    w('')
    w('}  // namespace')
    w('')
    w('std::span<const AAFClassRow> classes() noexcept { return kClasses; }')
    w('std::span<const AAFTypeRow> types() noexcept { return kTypes; }')
    w('std::span<const AAFEnumValueRow> enumValues() noexcept { return kEnumValues; }')
    w('std::span<const AAFRecordMemberRow> recordMembers() noexcept { return kMembers; }')
    w('std::span<const AAFPropertyRow> properties() noexcept { return kProperties; }')
    w('')
    w('}  // namespace tovrin::aaf::AAFTypeTables')
    with open(output, 'w') as f:
        f.write('\n'.join(out) + '\n')
    print('%d classes, %d types, %d properties' % (len(classes), len(type_rows), len(properties)))


if __name__ == '__main__':
    main()
