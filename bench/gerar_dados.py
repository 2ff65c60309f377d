#!/usr/bin/env python3
"""Escreve um investimentos.json de N registros, sempre o mesmo para o mesmo N.

Nomes de tamanhos variados, com acentos e um emoji de vez em quando; valores
positivos e negativos. O arquivo sai na forma em que o cofrali grava.
Uso: gerar_dados.py N ARQUIVO
"""
import json
import random
import sys

SILABAS = ["ca", "sa", "mi", "ção", "ã", "lo", "ré", "ti", "go", "pe", "na", "ú", "Ações ", "Tesouro ", "CDB "]


def gerar(quantidade, caminho):
    sorteio = random.Random(20261214)
    registros = []
    for i in range(1, quantidade + 1):
        nome = "".join(sorteio.choice(SILABAS) for _ in range(sorteio.randint(1, 9)))
        if i % 97 == 0:
            nome += " 🚀"
        valor = sorteio.randint(-50_000, 2_000_000)
        registros.append({"id": i, "nome": nome, "valor": valor})
    # A forma que o cofrali grava: ", " entre registros e membros, ": " depois
    # de cada chave, só ASCII (escapes \u minúsculos). bench/medir.py confere.
    with open(caminho, "w", encoding="ascii") as arquivo:
        json.dump(registros, arquivo, separators=(", ", ": "), ensure_ascii=True)


if __name__ == "__main__":
    gerar(int(sys.argv[1]), sys.argv[2])
